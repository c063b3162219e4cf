#include "runtime.hpp"

#include <cstdio>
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

void run_task(const Task& task) {
    try {
        task();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tabulexa: worker task failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "tabulexa: worker task failed\n");
    }
}

}  // namespace

void post_main(std::function<void()> fn) {
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new Task(std::move(fn)), drop_posted);
}

void set_main_thread() { main_thread_id = std::this_thread::get_id(); }
bool on_main_thread() { return std::this_thread::get_id() == main_thread_id; }

void spawn_worker(std::function<void()> fn) {
    // A thread per task: a task that waits on the network or the database holds up no other.
    std::thread([task = std::move(fn)] { run_task(task); }).detach();
}

}  // namespace shell::core
