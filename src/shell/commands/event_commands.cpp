#include "shell/core_commands.hpp"
#include "window/window_ops.hpp"

namespace shell {

namespace {
using namespace shell::windows;
using Json = nlohmann::json;

const Json& args_of(const Invocation& inv) {
    static const Json empty = Json::object();
    const Json* j = inv.json();
    return j && j->is_object() ? *j : empty;
}

// The `event` argument, checked; empty with a rejection when it is not a valid name.
std::string event_name(const Invocation& inv, const Reply& reply, bool emitting) {
    const Json& a = args_of(inv);
    if (!a.contains("event") || !a["event"].is_string()) {
        reply.reject("invalid args `event`: expected an event name");
        return "";
    }
    std::string name = a["event"].get<std::string>();
    if (!valid_event_name(name)) {
        reply.reject("invalid event name: " + name);
        return "";
    }
    if (emitting && name.starts_with(kShellEventPrefix)) {
        reply.reject("event name reserved for the shell: " + name);
        return "";
    }
    return name;
}

Json payload_of(const Invocation& inv) {
    const Json& a = args_of(inv);
    return a.contains("payload") ? stamp_sender(a["payload"], inv.window_label) : Json(nullptr);
}

}  // namespace

Plugin event_commands() {
    Plugin plugin;
    plugin.name = "event";
    auto& c = plugin.commands;
    c["listen"] = [](App& app, const Invocation& inv, Reply reply) {
        std::string name = event_name(inv, reply, false);
        if (name.empty()) return;
        const Json& a = args_of(inv);
        std::string error;
        auto target = parse_target(a.contains("target") ? &a["target"] : nullptr, &error);
        if (!error.empty()) {
            reply.reject(error);
            return;
        }
        if (!a.contains("handler") || !a["handler"].is_number_unsigned()) {
            reply.reject("invalid args `handler`: expected a callback id");
            return;
        }
        bool preventable = a.contains("preventable") && a["preventable"].is_boolean() && a["preventable"].get<bool>();
        reply.resolve(windows_state(app).bus.listen(inv.window_label, name, target, a["handler"].get<std::uint64_t>(),
                                                     preventable));
    };
    c["unlisten"] = [](App& app, const Invocation& inv, Reply reply) {
        const Json& a = args_of(inv);
        if (!a.contains("eventId") || !a["eventId"].is_number_unsigned()) {
            reply.reject("invalid args `eventId`: expected a listener id");
            return;
        }
        windows_state(app).bus.unlisten(inv.window_label, a["eventId"].get<std::uint64_t>());
        reply.resolve(nullptr);
    };
    c["emit"] = [](App& app, const Invocation& inv, Reply reply) {
        std::string name = event_name(inv, reply, true);
        if (name.empty()) return;
        deliver(app, windows_state(app).bus.broadcast(name), name, payload_of(inv), inv.window_label);
        reply.resolve(nullptr);
    };
    c["emit_to"] = [](App& app, const Invocation& inv, Reply reply) {
        std::string name = event_name(inv, reply, true);
        if (name.empty()) return;
        const Json& a = args_of(inv);
        std::string error;
        auto target = parse_target(a.contains("target") ? &a["target"] : nullptr, &error);
        if (!error.empty()) {
            reply.reject(error);
            return;
        }
        auto& bus = windows_state(app).bus;
        deliver(app, target ? bus.to_window(name, *target) : bus.broadcast(name), name, payload_of(inv),
                inv.window_label);
        reply.resolve(nullptr);
    };
    return plugin;
}

}  // namespace shell
