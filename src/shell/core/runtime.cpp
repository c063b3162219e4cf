#include "runtime.hpp"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace shell::core {

namespace {

using Task = std::function<void()>;

std::thread::id main_thread_id;

void run_task(Task& task) {
    try {
        task();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tabulexa: worker task failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "tabulexa: worker task failed\n");
    }
}

}  // namespace

void set_main_thread() { main_thread_id = std::this_thread::get_id(); }
bool on_main_thread() { return std::this_thread::get_id() == main_thread_id; }

// Owned together by the pool and its threads, so that an abandoned thread outlives the pool.
struct WorkerPool::Shared {
    explicit Shared(std::size_t limit) : limit(limit) {}
    const std::size_t limit;
    std::mutex mutex;
    std::condition_variable work;  // a task queued, or closed
    std::condition_variable idle;  // a task ended
    std::deque<Task> queue;
    std::size_t threads = 0;
    std::size_t waiting = 0;  // threads waiting for a task
    std::size_t running = 0;
    bool closed = false;

    static void serve(const std::shared_ptr<Shared>& self) {
        std::unique_lock lock(self->mutex);
        for (;;) {
            ++self->waiting;
            self->work.wait(lock, [&] { return self->closed || !self->queue.empty(); });
            --self->waiting;
            if (self->closed) break;
            Task task = std::move(self->queue.front());
            self->queue.pop_front();
            ++self->running;
            lock.unlock();
            run_task(task);
            task = nullptr;  // what it holds goes before the task counts as ended
            lock.lock();
            --self->running;
            self->idle.notify_all();
        }
        --self->threads;
    }
};

WorkerPool::WorkerPool(std::size_t threads) : shared_(std::make_shared<Shared>(threads == 0 ? 1 : threads)) {}

WorkerPool::~WorkerPool() { close(); }

void WorkerPool::submit(std::function<void()> fn) {
    std::unique_lock lock(shared_->mutex);
    if (shared_->closed) {
        lock.unlock();
        fn = nullptr;
        return;
    }
    shared_->queue.push_back(std::move(fn));
    // Every waiting thread takes one queued task; a task beyond them gets a thread of its own.
    if (shared_->queue.size() > shared_->waiting && shared_->threads < shared_->limit) {
        try {
            std::thread([self = shared_] { Shared::serve(self); }).detach();
            ++shared_->threads;
        } catch (const std::system_error&) {
            if (shared_->threads == 0) {
                Task dropped = std::move(shared_->queue.back());
                shared_->queue.pop_back();
                lock.unlock();
                throw;
            }
            // The running workers take it in turn.
        }
    }
    shared_->work.notify_one();
}

void WorkerPool::close() {
    std::deque<Task> dropped;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->closed = true;
        dropped.swap(shared_->queue);
    }
    shared_->work.notify_all();
    dropped.clear();  // outside the lock: a task's captures may answer its call
}

bool WorkerPool::wait(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(shared_->mutex);
    return shared_->idle.wait_until(lock, deadline, [&] { return shared_->running == 0; });
}

std::size_t WorkerPool::threads() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->threads;
}

}  // namespace shell::core
