// Process control: plugin:process|exit (argument `code`) and plugin:process|restart.
#pragma once

#include "shell/app.hpp"

namespace plugins {

shell::Plugin process_plugin();

}  // namespace plugins
