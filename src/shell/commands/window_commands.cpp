#include <optional>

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
    if (!w || w->destroyed()) {
        reply.reject("window not found: " + *label);
        return nullptr;
    }
    return w;
}

// A command that acts on one window and replies with what `fn` returns.
CommandHandler on_window(std::function<Json(App&, const std::shared_ptr<Window>&)> fn) {
    return [fn = std::move(fn)](App& app, const Invocation& inv, Reply reply) {
        auto w = target_window(app, inv, reply);
        if (!w) return;
        reply.resolve(fn(app, w));
    };
}

Json size_json(Size s) { return {{"width", s.width}, {"height", s.height}}; }
Json position_json(Position p) { return {{"x", p.x}, {"y", p.y}}; }

Json monitor_json(const std::optional<Monitor>& m) {
    if (!m) return nullptr;
    return {{"name", m->name ? Json(*m->name) : Json(nullptr)},
            {"position", position_json(m->position)},
            {"size", size_json(m->size)},
            {"scaleFactor", m->scale_factor}};
}

void toggle(Window& w) {
    if (w.is_maximized()) w.unmaximize();
    else w.maximize();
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
    c["minimize"] = on_window([](App&, const std::shared_ptr<Window>& w) -> Json {
        if (w->is_minimizable()) w->minimize();
        return nullptr;
    });
    c["maximize"] = on_window([](App&, const std::shared_ptr<Window>& w) -> Json {
        w->maximize();
        return nullptr;
    });
    c["toggle_maximize"] = on_window([](App&, const std::shared_ptr<Window>& w) -> Json {
        toggle(*w);
        return nullptr;
    });
    c["internal_toggle_maximize"] = on_window([](App&, const std::shared_ptr<Window>& w) -> Json {
        if (w->is_resizable() && w->is_maximizable()) toggle(*w);
        return nullptr;
    });
    c["is_maximized"] = on_window([](App&, const std::shared_ptr<Window>& w) -> Json { return w->is_maximized(); });
    c["is_minimized"] = on_window([](App&, const std::shared_ptr<Window>& w) -> Json { return w->is_minimized(); });
    c["is_fullscreen"] = on_window([](App&, const std::shared_ptr<Window>& w) -> Json { return w->is_fullscreen(); });
    c["is_always_on_top"] =
        on_window([](App&, const std::shared_ptr<Window>& w) -> Json { return w->is_always_on_top(); });
    c["is_focused"] = on_window([](App&, const std::shared_ptr<Window>& w) -> Json { return w->is_focused(); });
    c["is_visible"] = on_window([](App&, const std::shared_ptr<Window>& w) -> Json { return w->is_visible(); });
    c["is_decorated"] = on_window([](App&, const std::shared_ptr<Window>& w) -> Json { return w->is_decorated(); });
    c["is_resizable"] = on_window([](App&, const std::shared_ptr<Window>& w) -> Json { return w->is_resizable(); });
    c["is_enabled"] = on_window([](App&, const std::shared_ptr<Window>& w) -> Json { return w->is_enabled(); });
    c["is_maximizable"] = on_window([](App&, const std::shared_ptr<Window>& w) -> Json {
        return w->is_maximizable() && w->is_resizable();
    });
    c["is_minimizable"] = on_window([](App&, const std::shared_ptr<Window>& w) -> Json { return w->is_minimizable(); });
    c["is_closable"] = on_window([](App&, const std::shared_ptr<Window>& w) -> Json { return w->is_closable(); });
    c["set_focus"] = on_window([](App&, const std::shared_ptr<Window>& w) -> Json {
        w->focus();
        return nullptr;
    });
    c["show"] = on_window([](App&, const std::shared_ptr<Window>& w) -> Json {
        w->show();
        return nullptr;
    });
    c["hide"] = on_window([](App&, const std::shared_ptr<Window>& w) -> Json {
        w->hide();
        return nullptr;
    });
    c["close"] = on_window([](App& app, const std::shared_ptr<Window>& w) -> Json {
        if (w->is_closable()) request_close(app, w);
        return nullptr;
    });
    c["destroy"] = on_window([](App&, const std::shared_ptr<Window>& w) -> Json {
        w->destroy();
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
        w->set_title(a["value"].get<std::string>());
        reply.resolve(nullptr);
    };
    c["title"] = on_window([](App&, const std::shared_ptr<Window>& w) -> Json { return w->title(); });
    c["start_dragging"] = on_window([](App&, const std::shared_ptr<Window>& w) -> Json {
        w->start_dragging();
        return nullptr;
    });
    c["inner_size"] = on_window([](App&, const std::shared_ptr<Window>& w) -> Json { return size_json(w->inner_size()); });
    c["outer_size"] = on_window([](App&, const std::shared_ptr<Window>& w) -> Json { return size_json(w->outer_size()); });
    c["inner_position"] =
        on_window([](App&, const std::shared_ptr<Window>& w) -> Json { return position_json(w->inner_position()); });
    c["outer_position"] =
        on_window([](App&, const std::shared_ptr<Window>& w) -> Json { return position_json(w->outer_position()); });
    c["scale_factor"] = on_window([](App&, const std::shared_ptr<Window>& w) -> Json { return w->scale_factor(); });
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
        w->set_size((*v)["width"].get<double>(), (*v)["height"].get<double>());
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
        w->set_position((*v)["x"].get<double>(), (*v)["y"].get<double>());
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
        w->set_fullscreen(a["value"].get<bool>());
        reply.resolve(nullptr);
    };
    c["theme"] = on_window([](App& app, const std::shared_ptr<Window>&) -> Json {
        return app.dark_theme() ? "dark" : "light";
    });
    c["set_theme"] = [](App& app, const Invocation& inv, Reply reply) {
        const Json& a = args_of(inv);
        const Json& v = a.contains("value") ? a["value"] : Json(nullptr);
        if (!v.is_null() && v != "light" && v != "dark") {
            reply.reject("invalid args `value` for command `set_theme`: expected \"light\", \"dark\" or null");
            return;
        }
        app.set_dark_theme(v == "dark");
        reply.resolve(nullptr);
    };
    c["current_monitor"] =
        on_window([](App&, const std::shared_ptr<Window>& w) -> Json { return monitor_json(w->current_monitor()); });
    c["primary_monitor"] = [](App& app, const Invocation&, Reply reply) {
        reply.resolve(monitor_json(app.primary_monitor()));
    };
    c["available_monitors"] = [](App& app, const Invocation&, Reply reply) {
        Json out = Json::array();
        for (const Monitor& m : app.monitors()) out.push_back(monitor_json(m));
        reply.resolve(out);
    };
    c["monitor_from_point"] = [](App& app, const Invocation& inv, Reply reply) {
        const Json& a = args_of(inv);
        if (!a["x"].is_number() || !a["y"].is_number()) {
            reply.reject("invalid args for command `monitor_from_point`: expected x and y");
            return;
        }
        reply.resolve(monitor_json(app.monitor_at({a["x"].get<int>(), a["y"].get<int>()})));
    };
    c["cursor_position"] = [](App& app, const Invocation&, Reply reply) {
        reply.resolve(position_json(app.cursor_position()));
    };
    c["set_icon"] = unsupported("set_icon");
    return plugin;
}

}  // namespace shell
