// A program built from the real shell, its window, web-view and event commands and the
// single-instance facility, serving small test pages. The test drives it over stdin/stdout:
//   "<id>\t<label>\t<js function body>"  runs the body (async) in that window's page
//   "<id>\t<label>\t@state"              native state of the window
//   "<id>\t-\t@quit"                     ends the event loop with status 0
// Each answer is one line "RESULT\t<id>\t<ok|err>\t<json>". Page reports (plugin:test|report)
// arrive as "REPORT\t<window label>\t<json>".
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "lib/single_instance/on_second_instance.hpp"
#include "plugins/single_instance.hpp"
#include "shell/acl.hpp"
#include "shell/app.hpp"

namespace {

using Json = nlohmann::json;

// Fixed pixel positions let a test aim the pointer: btn covers 10 to 50 px both ways inside the
// drag bar without having the attribute itself, and off starts at 100 px with the attribute set to
// "false". __path keeps the path the page was loaded from.
const char* kPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>test page</title>
<style>
  html, body { margin: 0; height: 100%; background: #fff; }
  #bar { position: absolute; top: 0; left: 0; right: 0; height: 60px; background: #3366cc; }
  #btn { position: absolute; top: 10px; left: 10px; width: 40px; height: 40px; background: #cc3333; }
  #off { position: absolute; top: 100px; left: 0; width: 300px; height: 60px; background: #999; }
</style></head>
<body>
  <div id="bar" data-tabulexa-drag-region><div id="btn"></div></div>
  <div id="off" data-tabulexa-drag-region="false"></div>
  <script>window.__seen = []; window.__path = location.pathname;</script>
</body></html>)HTML";

class TestAuthority final : public shell::PermissionAuthority {
public:
    // Allows a call by the prefix of its key and only from a local origin; for anything else the
    // result stays as ResolvedAccess is constructed.
    shell::ResolvedAccess lookup_access(std::string_view key, std::string_view, const shell::CallOrigin& origin) const override {
        shell::ResolvedAccess r;
        for (std::string_view group : {"plugin:window|", "plugin:webview|", "plugin:event|", "plugin:test|"})
            if (key.starts_with(group) && origin.is_local()) r.allowed = true;
        return r;
    }
};

// dump escapes line breaks and tabs inside strings, so an answer stays on one line. The flush
// matters because stdout is fully buffered on a pipe and the test would wait for its answer.
void answer(const std::string& id, bool ok, const Json& value) {
    std::string line = "RESULT\t" + id + "\t" + (ok ? "ok" : "err") + "\t" + value.dump() + "\n";
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}

// Carries the request id to on_js_done, which deletes it.
struct Pending {
    std::string id;
};

// Runs when the page's function has settled. An exception or a rejected promise arrives as a
// GError and is answered with "err"; undefined is answered with null. Json::parse gets false so
// that it does not throw through the C code that calls this function.
void on_js_done(GObject* source, GAsyncResult* result, gpointer data) {
    auto* p = static_cast<Pending*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!value) {
        answer(p->id, false, error ? error->message : "failed");
        if (error) g_error_free(error);
    } else {
        char* text = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
        answer(p->id, true, text ? Json::parse(text, nullptr, false) : Json(nullptr));
        g_free(text);
        g_object_unref(value);
    }
    delete p;
}

// A window that is not realized has no GdkWindow; position and xid are then 0 and minimized is
// false.
Json native_state(shell::App& app, const std::string& label) {
    auto w = app.window(label);
    if (!w || w->destroyed()) return {{"exists", false}};
    auto* win = static_cast<GtkWindow*>(w->native_window());
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(win));
    GdkWindowState st = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
    int x = 0, y = 0, width = 0, height = 0;
    if (gdk) gdk_window_get_origin(gdk, &x, &y);
    gtk_window_get_size(win, &width, &height);
    return {{"exists", true},
            {"maximized", static_cast<bool>(gtk_window_is_maximized(win))},
            {"minimized", (st & GDK_WINDOW_STATE_ICONIFIED) != 0},
            {"active", static_cast<bool>(gtk_window_is_active(win))},
            {"visible", static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(win)))},
            {"decorated", static_cast<bool>(gtk_window_get_decorated(win))},
            {"title", gtk_window_get_title(win) ? gtk_window_get_title(win) : ""},
            {"xid", gdk && GDK_IS_X11_WINDOW(gdk) ? static_cast<std::uint64_t>(gdk_x11_window_get_xid(gdk)) : 0},
            {"x", x}, {"y", y}, {"width", width}, {"height", height},
            {"url", w->url()}};
}

// Splits at the first two tabs only, so the body may hold more: "7\tmain\treturn 1" gives id 7,
// label main and body "return 1". A line with fewer than two tabs is dropped without an answer.
void handle_line(shell::App& app, const std::string& line) {
    auto t1 = line.find('\t');
    auto t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
    if (t2 == std::string::npos) return;
    std::string id = line.substr(0, t1), label = line.substr(t1 + 1, t2 - t1 - 1), body = line.substr(t2 + 1);
    if (body == "@quit") {
        // Answered before exit, so the reply is written while the loop still runs.
        answer(id, true, nullptr);
        app.exit(0);
        return;
    }
    if (body == "@state") {
        answer(id, true, native_state(app, label));
        return;
    }
    auto w = app.window(label);
    if (!w || w->destroyed()) {
        answer(id, false, "no window " + label);
        return;
    }
    // Returns at once; the answer comes later from on_js_done, so answers may arrive in another
    // order than the requests, and the id tells them apart. The script runs in the page's own
    // world and sees its variables.
    webkit_web_view_call_async_javascript_function(static_cast<WebKitWebView*>(w->native_web_view()), body.c_str(), -1,
                                                   nullptr, nullptr, nullptr, nullptr, on_js_done, new Pending{id});
}

shell::Plugin test_plugin() {
    shell::Plugin p;
    p.name = "test";
    // TEST_EXIT_DELAY_MS: an exit hook that takes that long (work that ends slowly at close).
    if (const char* delay = std::getenv("TEST_EXIT_DELAY_MS"))
        p.on_exit = [ms = std::atoi(delay)](shell::App&) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    p.init = [](shell::App& app) -> tabulexa::Outcome {
        GIOChannel* in = g_io_channel_unix_new(STDIN_FILENO);
        // The watch hangs on the default main loop, so handle_line runs there, where GTK calls
        // belong, and one command line is read per call. app is passed as a pointer and must
        // outlive the watch.
        g_io_add_watch(
            in, GIOCondition(G_IO_IN | G_IO_HUP),
            [](GIOChannel* ch, GIOCondition cond, gpointer data) -> gboolean {
                auto& app = *static_cast<shell::App*>(data);
                gchar* text = nullptr;
                gsize len = 0;
                GIOStatus s = g_io_channel_read_line(ch, &text, &len, nullptr, nullptr);
                if (s == G_IO_STATUS_NORMAL && text) {
                    std::string line(text, len);
                    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
                    handle_line(app, line);
                }
                g_free(text);
                // A hang-up can be signalled while lines are still waiting, so the watch stays
                // until a read gives no more line.
                if (s == G_IO_STATUS_EOF || (cond & G_IO_HUP && s != G_IO_STATUS_NORMAL)) return G_SOURCE_REMOVE;
                return G_SOURCE_CONTINUE;
            },
            &app);
        return tabulexa::Unit{};
    };
    // The reply is resolved with null, so the page's call completes.
    p.commands["report"] = [](shell::App&, const shell::Invocation& inv, shell::Reply reply) {
        std::string line = "REPORT\t" + inv.window_label + "\t" + (inv.json() ? inv.json()->dump() : "null") + "\n";
        std::fputs(line.c_str(), stdout);
        std::fflush(stdout);
        reply.resolve(nullptr);
    };
    return p;
}

}  // namespace

int main() {
    if (const char* file = std::getenv("TEST_STDERR_FILE")) (void)std::freopen(file, "w", stderr);
    shell::Context ctx;
    ctx.product_name = "Tabulexa";
    ctx.identifier = "gr.velquor.tabulexa";
    ctx.package = {"Tabulexa", "0.8.0"};
    shell::WindowConfig main;
    main.label = std::getenv("TEST_MAIN_LABEL") ? std::getenv("TEST_MAIN_LABEL") : "main";
    main.url = std::getenv("TEST_MAIN_URL") ? std::getenv("TEST_MAIN_URL") : "index.html";
    main.title = "Tabulexa test main";
    main.width = 900;
    main.height = 600;
    main.decorations = std::getenv("TEST_MAIN_UNDECORATED") == nullptr;
    // Copied here, so main must be complete before this line.
    ctx.windows.push_back(main);
    ctx.authority = std::make_shared<TestAuthority>();
    // Ignores the path: each request gets the same page. The body is copied without the closing
    // NUL.
    ctx.serve_asset = [](std::string_view) {
        shell::AssetResponse r;
        r.mime_type = "text/html";
        r.body.assign(kPage, kPage + std::char_traits<char>::length(kPage));
        return r;
    };
    shell::Builder b;
    if (std::getenv("TEST_SINGLE_INSTANCE")) b.plugin(plugins::single_instance_plugin(tabulexa::single_instance::on_second_instance));
    b.plugin(test_plugin());
    // run hands back an Error; its message goes to stderr, and the status 101 differs from the 0
    // of @quit.
    const tabulexa::Error error = b.run(std::move(ctx));
    std::fprintf(stderr, "host: %s\n", error.message.c_str());
    std::fflush(stderr);
    return 101;
}
