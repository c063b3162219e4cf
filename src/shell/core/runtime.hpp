// Main-thread queue and the worker runtime of the shell.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace shell::core {

// Queues fn on the main loop; it runs later, never inline. Safe from any thread.
void post_main(std::function<void()> fn);

// Marks the calling thread as the main (GTK) thread.
void set_main_thread();
bool on_main_thread();

// A fixed set of worker threads taking tasks from one queue, oldest first. Threads start as
// tasks arrive, up to the limit, and stay. Tasks never wait for one another: each waits only on
// the network or the database, with a bound, so a full set of workers always frees up.
class WorkerPool {
public:
    explicit WorkerPool(std::size_t threads);
    // Closes the pool; tasks still running are abandoned (see wait).
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues fn. Throws std::system_error when no worker can be started (and none runs).
    // Once closed, fn is dropped (destroyed unrun).
    void submit(std::function<void()> fn);
    // Drops the queued tasks and takes no more.
    void close();
    // After close: waits until no task runs or the deadline passes; true when none runs. A task
    // still running after that is abandoned: its thread ends with it, touching nothing of the pool.
    bool wait(std::chrono::steady_clock::time_point deadline);

    std::size_t threads() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace shell::core
