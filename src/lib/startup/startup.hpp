// Process start-up: the entry routine, launch and run.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace tabulexa::startup {

// A fatal start-up error: reported on standard error, the process then ends with status 101.
class FatalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes "fatal error at <place>: <message>" to standard error and throws; `place` is the
// report's source place, such as "src/lib:62:14".
[[noreturn]] void fatal(std::string_view place, const std::string& message);

// Names the calling thread "main", runs `entry` and turns its outcome into the exit status:
// 0 when it returns, 101 when it ends in a fatal error.
int start(void (*entry)());

// Calls run().
void launch();

// Assembles the builder, builds the application context on its own 8 MiB thread and runs the
// shell. Does not return once the event loop has started.
void run();

}  // namespace tabulexa::startup
