// Where run() gets the application context from.
#pragma once

#include "result/result.hpp"
#include "shell/context.hpp"

namespace tabulexa::startup {

// Builds the application context (called once, on the context thread); a failure's message is
// the complete line for standard error.
tabulexa::Result<shell::Context> make_context();

}  // namespace tabulexa::startup
