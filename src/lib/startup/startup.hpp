// Process start-up: the entry routine, launch and run.
#pragma once

#include <source_location>
#include <stdexcept>
#include <string>

namespace startup {

// A fatal start-up error: reported on standard error, the process then ends with status 101.
class FatalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes "fatal error at <file>:<line>:<column>: <message>" to standard error and throws.
[[noreturn]] void fatal(const std::string& message, std::source_location where = std::source_location::current());

// Names the calling thread "main", runs `entry` and turns its outcome into the exit status:
// 0 when it returns, 101 when it ends in a fatal error.
int start(void (*entry)());

// Calls run().
void launch();

// Assembles the builder, builds the application context on its own 8 MiB thread and runs the
// shell. Does not return once the event loop has started.
void run();

}  // namespace startup
