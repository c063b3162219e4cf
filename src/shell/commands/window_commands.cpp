#include <gdk/gdk.h>
#include <gtk/gtk.h>

#include <cmath>

#include "window/page_script.hpp"
#include "window/window_args.hpp"
#include "window/window_ops.hpp"
#include "shell/core_commands.hpp"

namespace shell {

namespace {
using namespace shell::windows;
using Json = nlohmann::json;

const Json& args_of(const Invocation& inv) {
    static const Json empty = Json::object();
    const Json* j = inv.json();
    return j ? *j : empty;
}

// The window a command acts on, or a rejection.
std::shared_ptr<Window> target_window(App& app, const Invocation& inv, const Reply& reply) {
    auto label = target_label(args_of(inv), inv.window_label);
    if (!label) {
        reply.reject(label.error().message);
        return nullptr;
    }
    auto w = app.window(*label);
    if (!w || w->destroyed() || !w->native_window()) {
        reply.reject("window not found: " + *label);
        return nullptr;
    }
    return w;
}

GtkWindow* gtk_of(const std::shared_ptr<Window>& w) { return static_cast<GtkWindow*>(w->native_window()); }
GdkWindow* gdk_of(const std::shared_ptr<Window>& w) { return gtk_widget_get_window(GTK_WIDGET(gtk_of(w))); }
int scale(const std::shared_ptr<Window>& w) { return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(gtk_of(w)))); }
bool has_state(const std::shared_ptr<Window>& w, GdkWindowState s) {
    GdkWindow* g = gdk_of(w);
    return g && (gdk_window_get_state(g) & s);
}

WindowFlags flags_of(App& app, const std::string& label) {
    auto& st = windows_state(app);
    std::lock_guard lock(st.mutex);
    auto it = st.flags.find(label);
    return it == st.flags.end() ? WindowFlags{} : it->second;
}

// A command that acts on one window and replies with what `fn` returns.
CommandHandler on_window(std::function<Json(App&, const std::shared_ptr<Window>&)> fn) {
    return [fn = std::move(fn)](App& app, const Invocation& inv, Reply reply) {
        auto w = target_window(app, inv, reply);
        if (!w) return;
        reply.resolve(fn(app, w));
    };
}

Json monitor_json(GdkMonitor* m) {
    if (!m) return nullptr;
    GdkRectangle r;
    gdk_monitor_get_geometry(m, &r);
    int s = gdk_monitor_get_scale_factor(m);
    const char* model = gdk_monitor_get_model(m);
    return {{"name", model ? Json(model) : Json(nullptr)},
            {"position", {{"x", r.x * s}, {"y", r.y * s}}},
            {"size", {{"width", r.width * s}, {"height", r.height * s}}},
            {"scaleFactor", s}};
}

bool dark_theme() {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return false;
    gboolean prefer_dark = FALSE;
    gchar* name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
    bool dark = prefer_dark || (name && g_strrstr(name, "dark")) || (name && g_strrstr(name, "Dark"));
    g_free(name);
    return dark;
}

void toggle(GtkWindow* w) {
    if (gtk_window_is_maximized(w)) {
        gtk_window_unmaximize(w);
        return;
    }
    GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w));
    if (g && (gdk_window_get_state(g) & GDK_WINDOW_STATE_ICONIFIED)) gtk_window_deiconify(w);
    gtk_window_maximize(w);
}

CommandHandler unsupported(std::string name) {
    return [name](App&, const Invocation&, Reply reply) {
        reply.reject("plugin:window|" + name + " is not supported on this platform");
    };
}

void create_command(App& app, const Invocation& inv, Reply reply) {
    auto req = parse_create(args_of(inv));
    if (!req) {
        reply.reject(req.error().message);
        return;
    }
    if (auto existing = app.window(req->config.label); existing && !existing->destroyed()) {
        reply.reject("a window with the label `" + req->config.label + "` already exists");
        return;
    }
    {
        auto& st = windows_state(app);
        std::lock_guard lock(st.mutex);
        st.flags[req->config.label] = {req->config.maximizable, req->config.minimizable, req->config.closable};
    }
    auto w = app.create_window(req->config, req->options);
    if (!w) {
        reply.reject(w.error().message.empty() ? "the window could not be created" : w.error().message);
        return;
    }
    reply.resolve(nullptr);
}

}  // namespace

namespace windows {
CommandHandler create_window_command() { return create_command; }
}  // namespace windows

Plugin window_commands() {
    Plugin plugin;
    plugin.name = "window";
    plugin.init = [](App& app) -> tabulexa::Outcome {
        windows_state(app);
        app.add_page_script(kWindowPageScript);
        app.on_window_created([&app](const std::shared_ptr<Window>& w) { attach_window(app, w); });
        app.on_window_destroyed([&app](const std::string& label) { window_gone(app, label); });
        return tabulexa::Unit{};
    };
    auto& c = plugin.commands;
    c["create"] = create_command;
    c["get_all_windows"] = [](App& app, const Invocation&, Reply reply) {
        Json labels = Json::array();
        for (const auto& w : app.windows())
            if (w && !w->destroyed()) labels.push_back(w->label());
        reply.resolve(labels);
    };
    c["minimize"] = on_window([](App& app, const std::shared_ptr<Window>& w) -> Json {
        if (flags_of(app, w->label()).minimizable) gtk_window_iconify(gtk_of(w));
        return nullptr;
    });
    c["maximize"] = on_window([](App&, const std::shared_ptr<Window>& w) -> Json {
        // A minimised window comes back maximised.
        if (has_state(w, GDK_WINDOW_STATE_ICONIFIED)) gtk_window_deiconify(gtk_of(w));
        gtk_window_maximize(gtk_of(w));
        return nullptr;
    });
    c["toggle_maximize"] = on_window([](App&, const std::shared_ptr<Window>& w) -> Json {
        toggle(gtk_of(w));
        return nullptr;
    });
    c["internal_toggle_maximize"] = on_window([](App& app, const std::shared_ptr<Window>& w) -> Json {
        if (gtk_window_get_resizable(gtk_of(w)) && flags_of(app, w->label()).maximizable) toggle(gtk_of(w));
        return nullptr;
    });
    c["is_maximized"] = on_window([](App&, const std::shared_ptr<Window>& w) -> Json {
        return static_cast<bool>(gtk_window_is_maximized(gtk_of(w)));
    });
    c["is_minimized"] = on_window([](App&, const std::shared_ptr<Window>& w) -> Json {
        return has_state(w, GDK_WINDOW_STATE_ICONIFIED);
    });
    c["is_fullscreen"] = on_window([](App&, const std::shared_ptr<Window>& w) -> Json {
        return has_state(w, GDK_WINDOW_STATE_FULLSCREEN);
    });
    c["is_always_on_top"] = on_window([](App&, const std::shared_ptr<Window>& w) -> Json {
        return has_state(w, GDK_WINDOW_STATE_ABOVE);
    });
    c["is_focused"] = on_window([](App&, const std::shared_ptr<Window>& w) -> Json {
        return static_cast<bool>(gtk_window_is_active(gtk_of(w)));
    });
    c["is_visible"] = on_window([](App&, const std::shared_ptr<Window>& w) -> Json {
        return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(gtk_of(w))));
    });
    c["is_decorated"] = on_window([](App&, const std::shared_ptr<Window>& w) -> Json {
        return static_cast<bool>(gtk_window_get_decorated(gtk_of(w)));
    });
    c["is_resizable"] = on_window([](App&, const std::shared_ptr<Window>& w) -> Json {
        return static_cast<bool>(gtk_window_get_resizable(gtk_of(w)));
    });
    c["is_enabled"] = on_window([](App&, const std::shared_ptr<Window>& w) -> Json {
        return static_cast<bool>(gtk_widget_get_sensitive(GTK_WIDGET(gtk_of(w))));
    });
    c["is_maximizable"] = on_window([](App& app, const std::shared_ptr<Window>& w) -> Json {
        return flags_of(app, w->label()).maximizable && gtk_window_get_resizable(gtk_of(w));
    });
    c["is_minimizable"] = on_window([](App& app, const std::shared_ptr<Window>& w) -> Json {
        return flags_of(app, w->label()).minimizable;
    });
    c["is_closable"] = on_window([](App& app, const std::shared_ptr<Window>& w) -> Json {
        return flags_of(app, w->label()).closable;
    });
    c["set_focus"] = on_window([](App&, const std::shared_ptr<Window>& w) -> Json {
        focus_window(*w);
        return nullptr;
    });
    c["show"] = on_window([](App&, const std::shared_ptr<Window>& w) -> Json {
        gtk_widget_show(GTK_WIDGET(gtk_of(w)));
        return nullptr;
    });
    c["hide"] = on_window([](App&, const std::shared_ptr<Window>& w) -> Json {
        gtk_widget_hide(GTK_WIDGET(gtk_of(w)));
        return nullptr;
    });
    c["close"] = on_window([](App& app, const std::shared_ptr<Window>& w) -> Json {
        if (flags_of(app, w->label()).closable) request_close(app, w);
        return nullptr;
    });
    c["destroy"] = on_window([](App&, const std::shared_ptr<Window>& w) -> Json {
        destroy_window(*w);
        return nullptr;
    });
    c["set_title"] = [](App& app, const Invocation& inv, Reply reply) {
        auto w = target_window(app, inv, reply);
        if (!w) return;
        const Json& a = args_of(inv);
        if (!a.contains("value") || !a["value"].is_string()) {
            reply.reject("invalid args `value` for command `set_title`: expected a text");
            return;
        }
        gtk_window_set_title(gtk_of(w), a["value"].get<std::string>().c_str());
        reply.resolve(nullptr);
    };
    c["title"] = on_window([](App&, const std::shared_ptr<Window>& w) -> Json {
        const char* t = gtk_window_get_title(gtk_of(w));
        return t ? t : "";
    });
    c["start_dragging"] = on_window([](App&, const std::shared_ptr<Window>& w) -> Json {
        begin_move(*w);
        return nullptr;
    });
    c["inner_size"] = on_window([](App&, const std::shared_ptr<Window>& w) -> Json {
        int x = 0, y = 0, s = scale(w);
        gtk_window_get_size(gtk_of(w), &x, &y);
        return {{"width", x * s}, {"height", y * s}};
    });
    c["outer_size"] = on_window([](App&, const std::shared_ptr<Window>& w) -> Json {
        GdkRectangle r{0, 0, 0, 0};
        int s = scale(w);
        if (GdkWindow* g = gdk_of(w)) gdk_window_get_frame_extents(g, &r);
        else gtk_window_get_size(gtk_of(w), &r.width, &r.height);
        return {{"width", r.width * s}, {"height", r.height * s}};
    });
    c["inner_position"] = on_window([](App&, const std::shared_ptr<Window>& w) -> Json {
        int x = 0, y = 0, s = scale(w);
        if (GdkWindow* g = gdk_of(w)) gdk_window_get_origin(g, &x, &y);
        return {{"x", x * s}, {"y", y * s}};
    });
    c["outer_position"] = on_window([](App&, const std::shared_ptr<Window>& w) -> Json {
        GdkRectangle r{0, 0, 0, 0};
        int s = scale(w);
        if (GdkWindow* g = gdk_of(w)) gdk_window_get_frame_extents(g, &r);
        return {{"x", r.x * s}, {"y", r.y * s}};
    });
    c["scale_factor"] = on_window([](App&, const std::shared_ptr<Window>& w) -> Json { return scale(w); });
    c["set_size"] = [](App& app, const Invocation& inv, Reply reply) {
        auto w = target_window(app, inv, reply);
        if (!w) return;
        const Json& a = args_of(inv);
        const Json* v = a.contains("value") ? &a["value"] : nullptr;
        if (v && v->contains("data")) v = &(*v)["data"];  // {type, data: {width, height}}
        if (!v || !v->is_object() || !(*v)["width"].is_number() || !(*v)["height"].is_number()) {
            reply.reject("invalid args `value` for command `set_size`: expected {width, height}");
            return;
        }
        int s = scale(w);
        gtk_window_resize(gtk_of(w), std::max(1, static_cast<int>(std::lround((*v)["width"].get<double>() / s))),
                          std::max(1, static_cast<int>(std::lround((*v)["height"].get<double>() / s))));
        reply.resolve(nullptr);
    };
    c["set_position"] = [](App& app, const Invocation& inv, Reply reply) {
        auto w = target_window(app, inv, reply);
        if (!w) return;
        const Json& a = args_of(inv);
        const Json* v = a.contains("value") ? &a["value"] : nullptr;
        if (v && v->contains("data")) v = &(*v)["data"];
        if (!v || !v->is_object() || !(*v)["x"].is_number() || !(*v)["y"].is_number()) {
            reply.reject("invalid args `value` for command `set_position`: expected {x, y}");
            return;
        }
        int s = scale(w);
        gtk_window_move(gtk_of(w), static_cast<int>(std::lround((*v)["x"].get<double>() / s)),
                        static_cast<int>(std::lround((*v)["y"].get<double>() / s)));
        reply.resolve(nullptr);
    };
    c["set_fullscreen"] = [](App& app, const Invocation& inv, Reply reply) {
        auto w = target_window(app, inv, reply);
        if (!w) return;
        const Json& a = args_of(inv);
        if (!a.contains("value") || !a["value"].is_boolean()) {
            reply.reject("invalid args `value` for command `set_fullscreen`: expected a boolean");
            return;
        }
        if (a["value"].get<bool>()) gtk_window_fullscreen(gtk_of(w));
        else gtk_window_unfullscreen(gtk_of(w));
        reply.resolve(nullptr);
    };
    c["theme"] = on_window([](App&, const std::shared_ptr<Window>&) -> Json { return dark_theme() ? "dark" : "light"; });
    c["set_theme"] = [](App&, const Invocation& inv, Reply reply) {
        const Json& a = args_of(inv);
        const Json& v = a.contains("value") ? a["value"] : Json(nullptr);
        if (!v.is_null() && v != "light" && v != "dark") {
            reply.reject("invalid args `value` for command `set_theme`: expected \"light\", \"dark\" or null");
            return;
        }
        if (GtkSettings* s = gtk_settings_get_default())
            g_object_set(s, "gtk-application-prefer-dark-theme", v == "dark" ? TRUE : FALSE, nullptr);
        reply.resolve(nullptr);
    };
    c["current_monitor"] = on_window([](App&, const std::shared_ptr<Window>& w) -> Json {
        GdkWindow* g = gdk_of(w);
        return g ? monitor_json(gdk_display_get_monitor_at_window(gdk_window_get_display(g), g)) : Json(nullptr);
    });
    c["primary_monitor"] = [](App&, const Invocation&, Reply reply) {
        GdkDisplay* d = gdk_display_get_default();
        reply.resolve(d ? monitor_json(gdk_display_get_primary_monitor(d)) : Json(nullptr));
    };
    c["available_monitors"] = [](App&, const Invocation&, Reply reply) {
        Json out = Json::array();
        if (GdkDisplay* d = gdk_display_get_default())
            for (int i = 0; i < gdk_display_get_n_monitors(d); ++i) out.push_back(monitor_json(gdk_display_get_monitor(d, i)));
        reply.resolve(out);
    };
    c["monitor_from_point"] = [](App&, const Invocation& inv, Reply reply) {
        const Json& a = args_of(inv);
        GdkDisplay* d = gdk_display_get_default();
        if (!a["x"].is_number() || !a["y"].is_number()) {
            reply.reject("invalid args for command `monitor_from_point`: expected x and y");
            return;
        }
        reply.resolve(d ? monitor_json(gdk_display_get_monitor_at_point(d, a["x"].get<int>(), a["y"].get<int>()))
                        : Json(nullptr));
    };
    c["cursor_position"] = [](App&, const Invocation&, Reply reply) {
        GdkDisplay* d = gdk_display_get_default();
        GdkSeat* seat = d ? gdk_display_get_default_seat(d) : nullptr;
        GdkDevice* p = seat ? gdk_seat_get_pointer(seat) : nullptr;
        int x = 0, y = 0;
        if (p) gdk_device_get_position(p, nullptr, &x, &y);
        reply.resolve({{"x", x}, {"y", y}});
    };
    c["set_icon"] = unsupported("set_icon");
    return plugin;
}

}  // namespace shell
