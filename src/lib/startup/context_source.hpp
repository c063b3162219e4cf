// Where run() gets the application context from.
#pragma once

#include <stdexcept>

#include "shell/context.hpp"

namespace tabulexa::startup {

// A context failure whose what() is the complete line for standard error.
class ContextFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Builds the application context (called once, on the context thread).
shell::Context make_context();

}  // namespace tabulexa::startup
