// Where run() gets the application context from.
#pragma once

#include "shell/context.hpp"

namespace startup {

// Builds the application context (called once, on the context thread).
shell::Context make_context();

}  // namespace startup
