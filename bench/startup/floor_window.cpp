// The floor program of the start-up and served-asset benchmarks: one GTK window, one web view,
// and the files of a directory read into memory at start and answered over a custom scheme
// ("floor://localhost/..."), as they are. Nothing else.
// Run: floor_window DIR   (or TABULEXA_FLOOR_DIR=DIR when WebKitWebDriver starts it)
//   TABULEXA_BENCH_READY_FD=N  writes "loaded main <uri>" to descriptor N per finished page load
//   TABULEXA_AUTOMATION=1      lets WebKitWebDriver drive the web view
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace {

// One servable file. The type points at a string literal and so needs no freeing; the bytes are a
// reference the map keeps for the life of the process.
struct File {
    const char* type;
    GBytes* bytes;
};
// Filled by main before the main loop starts and only looked up after that, so serve does no disk
// access.
std::map<std::string, File> files;  // "/assets/x.js" -> content
WebKitWebView* view;
// -1 means that no one is to be told of finished loads.
int ready_fd = -1;

const char* type_of(const std::filesystem::path& path) {
    // The match is on the last extension and is case-sensitive: "app.min.js" gives
    // text/javascript, while "A.HTML" falls through to application/octet-stream.
    static const std::map<std::string, const char*> types = {
        {".html", "text/html"},  {".js", "text/javascript"}, {".css", "text/css"},    {".wasm", "application/wasm"},
        {".svg", "image/svg+xml"}, {".png", "image/png"},    {".woff2", "font/woff2"}, {".json", "application/json"}};
    auto found = types.find(path.extension().string());
    return found == types.end() ? "application/octet-stream" : found->second;
}

void serve(WebKitURISchemeRequest* request, gpointer) {
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (path.empty() || path == "/") path = "/index.html";
    auto found = files.find(path);
    if (found == files.end()) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // The stream takes its own reference to the bytes, so the map's entry stays valid and the same
    // file can be requested again.
    GInputStream* stream = g_memory_input_stream_new_from_bytes(found->second.bytes);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(g_bytes_get_size(found->second.bytes)),
                                     found->second.type);
    g_object_unref(stream);
}

void load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED || ready_fd < 0) return;
    // The cold-start benchmark searches for "loaded main " with its trailing space, so that prefix
    // must stay in step with it.
    std::string line = std::string("loaded main ") + webkit_web_view_get_uri(web_view) + "\n";
    // After a write that returns an error, later loads are no longer reported.
    if (write(ready_fd, line.data(), line.size()) < 0) ready_fd = -1;
}

// Automation gets the one view main built instead of a new one; that view must have been created
// with is-controlled-by-automation set.
WebKitWebView* automation_view(WebKitAutomationSession*, gpointer) { return view; }

// The session exists only once a driver connects, so its signal is hooked up here and not in main.
void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
    g_signal_connect(session, "create-web-view", G_CALLBACK(automation_view), nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    const char* dir = argc > 1 ? argv[1] : std::getenv("TABULEXA_FLOOR_DIR");
    if (!dir || !std::filesystem::is_directory(dir)) {
        std::fprintf(stderr, "usage: floor_window DIR\n");
        return 2;
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(
             dir, std::filesystem::directory_options::follow_directory_symlink)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        // On the heap because the GBytes points into this string without copying it; the free
        // function deletes the string when the last reference goes.
        auto* content = new std::string(std::istreambuf_iterator<char>(in), {});
        GBytes* bytes = g_bytes_new_with_free_func(content->data(), content->size(),
                                                   [](gpointer s) { delete static_cast<std::string*>(s); }, content);
        // Makes the key look like a request path: with DIR "/tmp/d", "/tmp/d/assets/x.js" becomes
        // "/assets/x.js". The relation is purely textual, so a file below a symlinked directory
        // keeps the link's name.
        files["/" + entry.path().lexically_relative(dir).generic_string()] = {type_of(entry.path()), bytes};
    }
    if (const char* fd = std::getenv("TABULEXA_BENCH_READY_FD")) ready_fd = std::atoi(fd);
    const bool automation = std::getenv("TABULEXA_AUTOMATION") != nullptr;

    gtk_init(&argc, &argv);
    WebKitWebContext* context = webkit_web_context_new();
    // The scheme has to be known to the context before the view below loads its first floor:
    // address.
    webkit_web_context_register_uri_scheme(context, "floor", serve, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "floor");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "floor");
    if (automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(automation_started), nullptr);
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "floor");
    // This size stands when the display reports no monitor; otherwise the monitor's geometry
    // overwrites it.
    GdkRectangle screen{0, 0, 1280, 800};
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // A display may name no primary monitor, so the first one is used instead.
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (monitor) gdk_monitor_get_geometry(monitor, &screen);
    gtk_window_set_default_size(GTK_WINDOW(window), screen.width, screen.height);
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "is-controlled-by-automation",
                                        automation ? TRUE : FALSE, nullptr));
    // Connected before the load begins, so that its finish cannot be missed.
    g_signal_connect(view, "load-changed", G_CALLBACK(load_changed), nullptr);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(view, "floor://localhost/index.html");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
