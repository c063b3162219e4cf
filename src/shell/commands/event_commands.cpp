/*
 * Lets pages listen for events and send them through the shell's event bus. Each handler checks
 * its arguments first and rejects on the first bad one, so the bus is touched only with valid
 * input. Sending has two steps: the bus picks the receivers for a name, then deliver passes them
 * the payload along with the calling window's label.
 */
#include "shell/core_commands.hpp"
#include "window/window_ops.hpp"

namespace shell {

namespace {
using namespace shell::windows;
using Json = nlohmann::json;

// Falls back to a shared empty object, so callers can use contains() without testing for null or
// for a non-object body. The static makes that reference valid after return.
const Json& args_of(const Invocation& inv) {
    static const Json empty = Json::object();
    const Json* j = inv.json();
    return j && j->is_object() ? *j : empty;
}

// The `event` argument, or why it is not a valid name.
tabulexa::Result<std::string> event_name(const Invocation& inv, bool emitting) {
    const Json& a = args_of(inv);
    // contains() must come first: operator[] on a const JSON object has no defined result for an
    // absent key.
    if (!a.contains("event") || !a["event"].is_string())
        return tabulexa::fail("invalid args `event`: expected an event name");
    std::string name = a["event"].get<std::string>();
    if (!valid_event_name(name)) return tabulexa::fail("invalid event name: " + name);
    // Only senders are held to this; listen passes false, so pages can still subscribe to names
    // with the shell's prefix.
    if (emitting && name.starts_with(kShellEventPrefix))
        return tabulexa::fail("event name reserved for the shell: " + name);
    return name;
}

// The `target` argument (nothing: any target).
tabulexa::Result<std::optional<std::string>> target_of(const Json& a) {
    return parse_target(a.contains("target") ? &a["target"] : nullptr);
}

Json payload_of(const Invocation& inv) {
    const Json& a = args_of(inv);
    // The sender's window label is taken from the invocation, not from the page's arguments.
    // Without a payload the receivers get null.
    return a.contains("payload") ? stamp_sender(a["payload"], inv.window_label) : Json(nullptr);
}

}  // namespace

Plugin event_commands() {
    Plugin plugin;
    plugin.name = "event";
    auto& c = plugin.commands;
    c["listen"] = [](App& app, const Invocation& inv, Reply reply) {
        auto name = event_name(inv, false);
        if (!name) return reply.reject(name.error().message);
        const Json& a = args_of(inv);
        auto target = target_of(a);
        if (!target) return reply.reject(target.error().message);
        // Only non-negative integers pass, so -1, 1.5 and "3" are rejected before the conversion
        // to 64 bits.
        if (!a.contains("handler") || !a["handler"].is_number_unsigned()) {
            reply.reject("invalid args `handler`: expected a callback id");
            return;
        }
        // An absent or non-boolean flag counts as false instead of rejecting the call.
        bool preventable = a.contains("preventable") && a["preventable"].is_boolean() && a["preventable"].get<bool>();
        reply.resolve(windows_state(app).bus.listen(inv.window_label, *name, *target, a["handler"].get<std::uint64_t>(),
                                                     preventable));
    };
    c["unlisten"] = [](App& app, const Invocation& inv, Reply reply) {
        const Json& a = args_of(inv);
        if (!a.contains("eventId") || !a["eventId"].is_number_unsigned()) {
            reply.reject("invalid args `eventId`: expected a listener id");
            return;
        }
        // The caller's label goes along with the id, and the reply is null whatever the bus finds.
        windows_state(app).bus.unlisten(inv.window_label, a["eventId"].get<std::uint64_t>());
        reply.resolve(nullptr);
    };
    c["emit"] = [](App& app, const Invocation& inv, Reply reply) {
        auto name = event_name(inv, true);
        if (!name) return reply.reject(name.error().message);
        deliver(app, windows_state(app).bus.broadcast(*name), *name, payload_of(inv), inv.window_label);
        reply.resolve(nullptr);
    };
    c["emit_to"] = [](App& app, const Invocation& inv, Reply reply) {
        auto name = event_name(inv, true);
        if (!name) return reply.reject(name.error().message);
        auto target = target_of(args_of(inv));
        if (!target) return reply.reject(target.error().message);
        auto& bus = windows_state(app).bus;
        // Two levels of optional: the outer one was checked for errors above, the inner one is
        // empty when no single target applies, and then this acts like emit.
        deliver(app, *target ? bus.to_window(*name, **target) : bus.broadcast(*name), *name, payload_of(inv),
                inv.window_label);
        reply.resolve(nullptr);
    };
    return plugin;
}

}  // namespace shell
