// Main-thread queue and the worker runtime of the shell.
#pragma once

#include <functional>

namespace shell::core {

// Queues fn on the main loop; it runs later, never inline. Safe from any thread.
void post_main(std::function<void()> fn);

// Marks the calling thread as the main (GTK) thread.
void set_main_thread();
bool on_main_thread();

// Runs fn on a worker thread of a small pool started on first use (four threads).
void spawn_worker(std::function<void()> fn);

}  // namespace shell::core
