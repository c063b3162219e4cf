// Main-thread queue and the worker runtime of the shell.
#pragma once

#include <functional>

namespace shell::core {

// Queues fn on the main loop; it runs later, never inline. Safe from any thread.
void post_main(std::function<void()> fn);

// Marks the calling thread as the main (GTK) thread.
void set_main_thread();
bool on_main_thread();

// Runs fn on a thread of its own, started now (detached). Throws std::system_error when no
// thread can be started.
void spawn_worker(std::function<void()> fn);

}  // namespace shell::core
