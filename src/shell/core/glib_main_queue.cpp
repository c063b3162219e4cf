// The main-thread queue on GLib's main loop.
#include <glib.h>

#include <cstdio>
#include <exception>

#include "runtime.hpp"

namespace shell::core {

namespace {

using Task = std::function<void()>;

gboolean run_posted(gpointer data) {
    // An exception must not unwind into GLib's C code, so it ends here.
    try {
        (*static_cast<Task*>(data))();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tabulexa: task on the main thread failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "tabulexa: task on the main thread failed\n");
    }
    return G_SOURCE_REMOVE;
}

// Runs when the source goes, even if the task never ran.
void drop_posted(gpointer data) { delete static_cast<Task*>(data); }

}  // namespace

void post_main(std::function<void()> fn) {
    // Default instead of idle priority, so that redraws do not hold tasks back.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new Task(std::move(fn)), drop_posted);
}

}  // namespace shell::core
