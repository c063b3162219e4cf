// Process start-up: the entry routine, launch and run.
#pragma once

#include <string>
#include <string_view>

#include "result/result.hpp"

namespace tabulexa::startup {

// A fatal start-up error: message "fatal error at <place>: <text>", cause <text>; `place` is the
// report's source place, such as "src/lib:62:14".
tabulexa::Error fatal(std::string_view place, const std::string& text);

// Names the calling thread "main", runs `entry` and turns its outcome into the exit status:
// 0 when it succeeds, 101 when it fails (its message then goes to standard error).
int start(tabulexa::Outcome (*entry)());

// Calls run().
tabulexa::Outcome launch();

// Assembles the builder, builds the application context on its own 8 MiB thread and runs the
// shell. Does not return once the event loop has started; returns only the error that stopped it.
tabulexa::Outcome run();

}  // namespace tabulexa::startup
