#include "runtime.hpp"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include <glib.h>

namespace shell::core {

namespace {

using Task = std::function<void()>;

std::thread::id main_thread_id;

gboolean run_posted(gpointer data) {
    try {
        (*static_cast<Task*>(data))();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tabulexa: task on the main thread failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "tabulexa: task on the main thread failed\n");
    }
    return G_SOURCE_REMOVE;
}

void drop_posted(gpointer data) { delete static_cast<Task*>(data); }

class WorkerPool {
public:
    void push(Task task) {
        {
            std::lock_guard lock(mutex_);
            if (!started_) {
                started_ = true;
                for (int i = 0; i < 4; ++i) std::thread([this] { work(); }).detach();
            }
            tasks_.push_back(std::move(task));
        }
        ready_.notify_one();
    }

private:
    void work() {
        for (;;) {
            Task task;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return !tasks_.empty(); });
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            try {
                task();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "tabulexa: worker task failed: %s\n", e.what());
            } catch (...) {
                std::fprintf(stderr, "tabulexa: worker task failed\n");
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Task> tasks_;
    bool started_ = false;
};

// Lives until the process ends; its threads are detached and never joined.
WorkerPool& pool() {
    static WorkerPool* instance = new WorkerPool;
    return *instance;
}

}  // namespace

void post_main(std::function<void()> fn) {
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new Task(std::move(fn)), drop_posted);
}

void set_main_thread() { main_thread_id = std::this_thread::get_id(); }
bool on_main_thread() { return std::this_thread::get_id() == main_thread_id; }

void spawn_worker(std::function<void()> fn) { pool().push(std::move(fn)); }

}  // namespace shell::core
