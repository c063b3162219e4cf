/*
 * Turns named window commands into calls on App and Window and answers each through its Reply.
 * Most handlers are rows of three tables: queries answer with a value, actions with null, and
 * setters check the argument `value` first. window_commands copies the rows into one plugin,
 * wrapping them in lambdas that look up the target window and reject when there is none. Commands
 * that need their own argument handling or concern the whole application are plain functions in a
 * fourth table. The plugin's init connects window creation and destruction to the functions of
 * window_ops.
 */
#include <optional>

#include "window/page_script.hpp"
#include "window/window_args.hpp"
#include "window/window_ops.hpp"
#include "shell/core_commands.hpp"

namespace shell {

namespace {
using namespace shell::windows;
using Json = nlohmann::json;

// Gives handlers an object to search even when the invocation carries no JSON. The reference
// points into the invocation or to the static empty object, so it must not outlive `inv`.
const Json& args_of(const Invocation& inv) {
    static const Json empty = Json::object();
    const Json* j = inv.json();
    return j ? *j : empty;
}

// The window a command acts on, or why there is none.
tabulexa::Result<std::shared_ptr<Window>> target_window(App& app, const Invocation& inv) {
    // target_label sees both the arguments and the invocation's own window label; its error is
    // passed on unchanged and becomes the rejection text.
    auto label = target_label(args_of(inv), inv.window_label);
    if (!label) return label.error();
    auto w = app.window(*label);
    // A window can be destroyed while a shared_ptr still holds it, so the flag is tested as well
    // as the pointer. Handlers therefore start with a window that still exists.
    if (!w || w->destroyed()) return tabulexa::fail("window not found: " + *label);
    return w;
}

Json size_json(Size s) { return {{"width", s.width}, {"height", s.height}}; }
Json position_json(Position p) { return {{"x", p.x}, {"y", p.y}}; }

// Absence is answered with null at two levels: no monitor gives null, and a monitor without a name
// gives an object whose `name` is null.
Json monitor_json(const std::optional<Monitor>& m) {
    if (!m) return nullptr;
    return {{"name", m->name ? Json(*m->name) : Json(nullptr)},
            {"position", position_json(m->position)},
            {"size", size_json(m->size)},
            {"scaleFactor", m->scale_factor}};
}

void create_command(App& app, const Invocation& inv, Reply reply) {
    auto req = parse_create(args_of(inv));
    if (!req) {
        reply.reject(req.error().message);
        return;
    }
    // A destroyed window that is still listed does not block its label. The test comes before
    // create_window so that a duplicate gets a message naming the label.
    if (auto existing = app.window(req->config.label); existing && !existing->destroyed()) {
        reply.reject("a window with the label `" + req->config.label + "` already exists");
        return;
    }
    auto w = app.create_window(req->config, req->options);
    if (!w) {
        // An error without text would tell the caller nothing, so a general sentence replaces it.
        reply.reject(w.error().message.empty() ? "the window could not be created" : w.error().message);
        return;
    }
    reply.resolve(nullptr);
}

// A member of the arguments, or null when it is absent.
const Json& member(const Json& args, const char* key) {
    // A missing key and an explicit null look the same to callers. The shared null is static
    // because the function returns a reference.
    static const Json none;
    if (!args.is_object()) return none;
    auto it = args.find(key);
    return it == args.end() ? none : *it;
}

// A size or a position as given, or in the tagged form {type, data: {...}}.
const Json& dimensions(const Json& value) {
    // {width: 800, height: 600} has no `data` and is returned itself; {type: ..., data: {width:
    // 800, height: 600}} yields the inner object. If `data` is not an object, the later number
    // check fails and the setter rejects.
    const Json& data = member(value, "data");
    return data.is_null() ? value : data;
}

bool numbers(const Json& value, const char* a, const char* b) {
    // Integers and floating-point numbers both pass. A value that is not an object fails too,
    // because member then returns null.
    return member(value, a).is_number() && member(value, b).is_number();
}

// Does not ask whether the window may be maximised; the row `internal_toggle_maximize` tests that
// before calling, while `toggle_maximize` does not.
void toggle(Window& w) {
    if (w.is_maximized()) w.unmaximize();
    else w.maximize();
}

// Questions about one window, answered with the value returned.
using Query = Json (*)(const Window&);
// The lambdas capture nothing, which lets them convert to the plain function pointer Query.
// `is_maximizable` combines two properties: a window with maximizing allowed but resizing off
// answers false.
const std::pair<const char*, Query> kQueries[] = {
    {"is_maximized", [](const Window& w) -> Json { return w.is_maximized(); }},
    {"is_minimized", [](const Window& w) -> Json { return w.is_minimized(); }},
    {"is_fullscreen", [](const Window& w) -> Json { return w.is_fullscreen(); }},
    {"is_always_on_top", [](const Window& w) -> Json { return w.is_always_on_top(); }},
    {"is_focused", [](const Window& w) -> Json { return w.is_focused(); }},
    {"is_visible", [](const Window& w) -> Json { return w.is_visible(); }},
    {"is_decorated", [](const Window& w) -> Json { return w.is_decorated(); }},
    {"is_resizable", [](const Window& w) -> Json { return w.is_resizable(); }},
    {"is_enabled", [](const Window& w) -> Json { return w.is_enabled(); }},
    {"is_maximizable", [](const Window& w) -> Json { return w.is_maximizable() && w.is_resizable(); }},
    {"is_minimizable", [](const Window& w) -> Json { return w.is_minimizable(); }},
    {"is_closable", [](const Window& w) -> Json { return w.is_closable(); }},
    {"title", [](const Window& w) -> Json { return w.title(); }},
    {"scale_factor", [](const Window& w) -> Json { return w.scale_factor(); }},
    {"inner_size", [](const Window& w) -> Json { return size_json(w.inner_size()); }},
    {"outer_size", [](const Window& w) -> Json { return size_json(w.outer_size()); }},
    {"inner_position", [](const Window& w) -> Json { return position_json(w.inner_position()); }},
    {"outer_position", [](const Window& w) -> Json { return position_json(w.outer_position()); }},
    {"current_monitor", [](const Window& w) -> Json { return monitor_json(w.current_monitor()); }},
};

// Actions on one window, answered with null.
using Action = void (*)(App&, const std::shared_ptr<Window>&);
// Where a row tests a permission first, a refusal is silent: `minimize` on a window that is not
// minimizable does nothing and the caller still gets null. `close` goes through request_close,
// where a listener may keep the window open, while `destroy` asks neither the closable flag nor
// the listeners.
const std::pair<const char*, Action> kActions[] = {
    {"minimize", [](App&, const std::shared_ptr<Window>& w) { if (w->is_minimizable()) w->minimize(); }},
    {"maximize", [](App&, const std::shared_ptr<Window>& w) { w->maximize(); }},
    {"toggle_maximize", [](App&, const std::shared_ptr<Window>& w) { toggle(*w); }},
    {"internal_toggle_maximize",
     [](App&, const std::shared_ptr<Window>& w) { if (w->is_resizable() && w->is_maximizable()) toggle(*w); }},
    {"set_focus", [](App&, const std::shared_ptr<Window>& w) { w->focus(); }},
    {"show", [](App&, const std::shared_ptr<Window>& w) { w->show(); }},
    {"hide", [](App&, const std::shared_ptr<Window>& w) { w->hide(); }},
    {"close", [](App& app, const std::shared_ptr<Window>& w) { if (w->is_closable()) request_close(app, w); }},
    {"destroy", [](App&, const std::shared_ptr<Window>& w) { w->destroy(); }},
    {"start_dragging", [](App&, const std::shared_ptr<Window>& w) { w->start_dragging(); }},
};

// Setters of one window from the argument `value`, answered with null. `apply` returns false,
// changing nothing, when the value is not the one named by `expected`.
struct Setter {
    const char* name;
    const char* expected;
    // Must test the type before touching the window, since false promises that nothing changed.
    bool (*apply)(Window&, const Json& value);
};
const Setter kSetters[] = {
    {"set_title", "a text",
     [](Window& w, const Json& v) {
         if (!v.is_string()) return false;
         w.set_title(v.get<std::string>());
         return true;
     }},
    {"set_fullscreen", "a boolean",
     [](Window& w, const Json& v) {
         if (!v.is_boolean()) return false;
         w.set_fullscreen(v.get<bool>());
         return true;
     }},
    {"set_size", "{width, height}",
     [](Window& w, const Json& v) {
         const Json& d = dimensions(v);
         // This test has to come before the indexing below: `d` is const, and operator[] of a
         // const JSON object has undefined behaviour for a missing key.
         if (!numbers(d, "width", "height")) return false;
         w.set_size(d["width"].get<double>(), d["height"].get<double>());
         return true;
     }},
    {"set_position", "{x, y}",
     [](Window& w, const Json& v) {
         const Json& d = dimensions(v);
         if (!numbers(d, "x", "y")) return false;
         w.set_position(d["x"].get<double>(), d["y"].get<double>());
         return true;
     }},
};

void get_all_windows(App& app, const Invocation&, Reply reply) {
    // Created as an array explicitly, so that no windows gives [] and not null.
    Json labels = Json::array();
    for (const auto& w : app.windows())
        if (w && !w->destroyed()) labels.push_back(w->label());
    reply.resolve(labels);
}

void theme(App& app, const Invocation& inv, Reply reply) {
    // The window is only checked for existence; the answer is the application's theme and so is
    // the same for every window.
    if (auto w = target_window(app, inv); !w) return reply.reject(w.error().message);
    reply.resolve(app.dark_theme() ? "dark" : "light");
}

void set_theme(App& app, const Invocation& inv, Reply reply) {
    const Json& v = member(args_of(inv), "value");
    // A JSON value of another type compares unequal to both texts, so a number or a boolean is
    // rejected as well. An absent `value` arrives here as null and passes.
    if (!v.is_null() && v != "light" && v != "dark") {
        reply.reject("invalid args `value` for command `set_theme`: expected \"light\", \"dark\" or null");
        return;
    }
    app.set_dark_theme(v == "dark");
    reply.resolve(nullptr);
}

void primary_monitor(App& app, const Invocation&, Reply reply) { reply.resolve(monitor_json(app.primary_monitor())); }

void available_monitors(App& app, const Invocation&, Reply reply) {
    Json out = Json::array();
    for (const Monitor& m : app.monitors()) out.push_back(monitor_json(m));
    reply.resolve(out);
}

void monitor_from_point(App& app, const Invocation& inv, Reply reply) {
    const Json& a = args_of(inv);
    if (!numbers(a, "x", "y")) {
        reply.reject("invalid args for command `monitor_from_point`: expected x and y");
        return;
    }
    // Fractions are cut off towards zero, so x = 10.9 asks for the monitor at 10.
    reply.resolve(monitor_json(app.monitor_at({a["x"].get<int>(), a["y"].get<int>()})));
}

void cursor_position(App& app, const Invocation&, Reply reply) { reply.resolve(position_json(app.cursor_position())); }

// Registered although it can only refuse, so the caller learns the reason instead of the "not
// found" that dispatch gives for an unknown name.
void set_icon(App&, const Invocation&, Reply reply) {
    reply.reject("plugin:window|set_icon is not supported on this platform");
}

// The commands that name no window of their own to act on, or act on the application.
const std::pair<const char*, void (*)(App&, const Invocation&, Reply)> kOtherCommands[] = {
    {"create", create_command},
    {"get_all_windows", get_all_windows},
    {"theme", theme},
    {"set_theme", set_theme},
    {"primary_monitor", primary_monitor},
    {"available_monitors", available_monitors},
    {"monitor_from_point", monitor_from_point},
    {"cursor_position", cursor_position},
    {"set_icon", set_icon},
};

}  // namespace

namespace windows {
// Hands the creation handler to code outside this file, which cannot reach the unnamed namespace.
CommandHandler create_window_command() { return create_command; }
}  // namespace windows

Plugin window_commands() {
    Plugin plugin;
    // The group part of the full command name: dispatch finds `title` here for
    // "plugin:window|title".
    plugin.name = "window";
    plugin.init = [](App& app) -> tabulexa::Outcome {
        windows_state(app);
        app.add_page_script(kWindowPageScript);
        // Both hooks keep a reference to the app, so they must not be called after it is gone.
        app.on_window_created([&app](const std::shared_ptr<Window>& w) { attach_window(app, w); });
        app.on_window_destroyed([&app](const std::string& label) { window_gone(app, label); });
        return tabulexa::Unit{};
    };
    auto& c = plugin.commands;
    for (const auto& [name, query] : kQueries) {
        c[name] = [query](App& app, const Invocation& inv, Reply reply) {
            auto w = target_window(app, inv);
            if (!w) return reply.reject(w.error().message);
            // The first * takes the shared_ptr out of the Result, the second the window out of the
            // pointer.
            reply.resolve(query(**w));
        };
    }
    for (const auto& [name, action] : kActions) {
        c[name] = [action](App& app, const Invocation& inv, Reply reply) {
            auto w = target_window(app, inv);
            if (!w) return reply.reject(w.error().message);
            action(app, *w);
            // Sent once the action has returned. For `close` that does not mean the window is
            // gone, as a listener may have taken the decision.
            reply.resolve(nullptr);
        };
    }
    for (const Setter& setter : kSetters) {
        // Capturing a reference is enough because kSetters has static storage and outlives the
        // handlers.
        c[setter.name] = [&setter](App& app, const Invocation& inv, Reply reply) {
            auto w = target_window(app, inv);
            if (!w) return reply.reject(w.error().message);
            if (!setter.apply(**w, member(args_of(inv), "value"))) {
                reply.reject(std::string("invalid args `value` for command `") + setter.name + "`: expected " +
                             setter.expected);
                return;
            }
            reply.resolve(nullptr);
        };
    }
    // Assigning through [] replaces an entry of the same name, so names must stay distinct across
    // the four tables or the later one wins.
    for (const auto& [name, command] : kOtherCommands) c[name] = command;
    return plugin;
}

}  // namespace shell
