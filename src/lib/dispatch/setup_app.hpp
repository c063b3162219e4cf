// Set-up hook: registers the native state objects before the first request is delivered.
#pragma once

#include "shell/app.hpp"

namespace tabulexa::dispatch {

// Makes the shared ODBC environment (fatal on failure: message on stderr, exit status 101),
// then registers `DbManager` (no connection string) and `TokenState` (empty text).
tabulexa::Outcome setup_app(shell::App& app);

}  // namespace tabulexa::dispatch
