/*
 * Handles web view commands by acting on the window that carries the same label. Most handlers are
 * made by on_view, which finds the window through view_window, runs a small function on it and
 * replies with that function's result.
 */
#include "shell/core_commands.hpp"
#include "window/window_ops.hpp"

namespace shell {

namespace windows {
// Declared by hand, so its name, namespace and parameters must match the definition, or linking
// fails.
CommandHandler create_window_command();  // window_commands.cpp
}

namespace {
using namespace shell::windows;
using Json = nlohmann::json;

// Web views share the label of their window: these forward to the window of that label.
std::shared_ptr<Window> view_window(App& app, const Invocation& inv, const Reply& reply) {
    // Without a label, or with a null one, the command acts on the caller's own window.
    const Json* a = inv.json();
    std::string label = inv.window_label;
    if (a && a->is_object() && a->contains("label") && !(*a)["label"].is_null()) {
        if (!(*a)["label"].is_string()) {
            reply.reject("invalid args `label`: expected a text");
            return nullptr;
        }
        label = (*a)["label"].get<std::string>();
    }
    auto w = app.window(label);
    // A window that is destroyed but still held counts as not found. A null result means the reply
    // has already been rejected, so the caller must not answer again.
    if (!w || w->destroyed()) {
        reply.reject("webview not found: " + label);
        return nullptr;
    }
    return w;
}

CommandHandler on_view(std::function<Json(const std::shared_ptr<Window>&)> fn) {
    return [fn = std::move(fn)](App& app, const Invocation& inv, Reply reply) {
        // The shared pointer keeps the window object alive while fn runs, even when fn destroys
        // the window.
        if (auto w = view_window(app, inv, reply)) reply.resolve(fn(w));
    };
}

}  // namespace

Plugin webview_commands() {
    Plugin plugin;
    plugin.name = "webview";
    auto& c = plugin.commands;
    c["create_webview_window"] = create_window_command();
    c["create_webview"] = [](App&, const Invocation&, Reply reply) {
        reply.reject("plugin:webview|create_webview is not supported on this platform");
    };
    c["get_all_webviews"] = [](App& app, const Invocation&, Reply reply) {
        Json out = Json::array();
        // Both fields carry the same label, since a web view has no label of its own here.
        for (const auto& w : app.windows())
            if (w && !w->destroyed()) out.push_back({{"label", w->label()}, {"windowLabel", w->label()}});
        reply.resolve(out);
    };
    // Closing the view destroys its whole window. The explicit Json return type lets these
    // functions return nullptr as JSON null.
    c["webview_close"] = on_view([](const std::shared_ptr<Window>& w) -> Json {
        w->destroy();
        return nullptr;
    });
    c["webview_show"] = on_view([](const std::shared_ptr<Window>& w) -> Json {
        // Changes the visibility of the web view inside the window, not of the window itself.
        w->web_view().set_visible(true);
        return nullptr;
    });
    c["webview_hide"] = on_view([](const std::shared_ptr<Window>& w) -> Json {
        w->web_view().set_visible(false);
        return nullptr;
    });
    c["webview_size"] = on_view([](const std::shared_ptr<Window>& w) -> Json {
        const Size s = w->web_view().size();
        // The braces hold pairs that start with a text, which nlohmann::json turns into an object,
        // not an array.
        return {{"width", s.width}, {"height", s.height}};
    });
    c["webview_position"] = on_view([](const std::shared_ptr<Window>& w) -> Json {
        const Position p = w->web_view().position();
        return {{"x", p.x}, {"y", p.y}};
    });
    // Developer tools stay off in this build; the call is accepted and does nothing.
    c["internal_toggle_devtools"] = [](App&, const Invocation&, Reply reply) { reply.resolve(nullptr); };
    return plugin;
}

}  // namespace shell
