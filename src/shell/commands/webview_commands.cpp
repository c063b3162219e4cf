#include <gtk/gtk.h>

#include "shell/core_commands.hpp"
#include "window/window_ops.hpp"

namespace shell {

namespace windows {
CommandHandler create_window_command();  // window_commands.cpp
}

namespace {
using namespace shell::windows;
using Json = nlohmann::json;

// Web views share the label of their window: these forward to the window of that label.
std::shared_ptr<Window> view_window(App& app, const Invocation& inv, const Reply& reply) {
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
    if (!w || w->destroyed() || !w->native_window()) {
        reply.reject("webview not found: " + label);
        return nullptr;
    }
    return w;
}

CommandHandler on_view(std::function<Json(const std::shared_ptr<Window>&)> fn) {
    return [fn = std::move(fn)](App& app, const Invocation& inv, Reply reply) {
        if (auto w = view_window(app, inv, reply)) reply.resolve(fn(w));
    };
}

GtkWidget* view_widget(const std::shared_ptr<Window>& w) {
    auto* v = static_cast<GtkWidget*>(w->native_web_view());
    return v ? v : GTK_WIDGET(w->native_window());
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
        for (const auto& w : app.windows())
            if (w && !w->destroyed()) out.push_back({{"label", w->label()}, {"windowLabel", w->label()}});
        reply.resolve(out);
    };
    c["webview_close"] = on_view([](const std::shared_ptr<Window>& w) -> Json {
        destroy_window(*w);
        return nullptr;
    });
    c["webview_show"] = on_view([](const std::shared_ptr<Window>& w) -> Json {
        gtk_widget_show(view_widget(w));
        return nullptr;
    });
    c["webview_hide"] = on_view([](const std::shared_ptr<Window>& w) -> Json {
        gtk_widget_hide(view_widget(w));
        return nullptr;
    });
    c["webview_size"] = on_view([](const std::shared_ptr<Window>& w) -> Json {
        GtkWidget* v = view_widget(w);
        int s = std::max(1, gtk_widget_get_scale_factor(v));
        return {{"width", gtk_widget_get_allocated_width(v) * s}, {"height", gtk_widget_get_allocated_height(v) * s}};
    });
    c["webview_position"] = on_view([](const std::shared_ptr<Window>& w) -> Json {
        GtkWidget* v = view_widget(w);
        int s = std::max(1, gtk_widget_get_scale_factor(v)), x = 0, y = 0;
        if (GdkWindow* g = gtk_widget_get_window(v)) gdk_window_get_origin(g, &x, &y);
        return {{"x", x * s}, {"y", y * s}};
    });
    // Developer tools stay off in this build; the call is accepted and does nothing.
    c["internal_toggle_devtools"] = [](App&, const Invocation&, Reply reply) { reply.resolve(nullptr); };
    return plugin;
}

}  // namespace shell
