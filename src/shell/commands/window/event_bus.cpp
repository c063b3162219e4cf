/*
 * Keeps one mutex-guarded list of page listeners and works out which of them a named event
 * reaches. The queries return copied Delivery entries and call no handler, so the lock is never
 * held while page code runs. The free functions shape the JSON around the bus: they read a target
 * argument, stamp the sender into a payload and build the message a handler gets.
 */
#include "event_bus.hpp"

#include <algorithm>

namespace shell::windows {

static bool name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_';
}

bool valid_event_name(std::string_view name) {
    // The empty check is needed because all_of is true for an empty range.
    return !name.empty() && std::all_of(name.begin(), name.end(), name_char);
}

bool valid_label(std::string_view label) { return valid_event_name(label); }

std::uint64_t EventBus::listen(const std::string& owner, const std::string& event, std::optional<std::string> target,
                               std::uint64_t handler, bool preventable) {
    std::lock_guard lock(mutex_);
    // Ids start at 1 and are not handed out again, so a late unlisten cannot hit a newer listener.
    std::uint64_t id = next_id_++;
    listeners_.push_back({id, owner, event, std::move(target), handler, preventable});
    return id;
}

void EventBus::unlisten(const std::string& owner, std::uint64_t event_id) {
    std::lock_guard lock(mutex_);
    // The owner must match as well as the id, so one page cannot remove another window's listener
    // by passing its id.
    std::erase_if(listeners_, [&](const Listener& l) { return l.id == event_id && l.owner == owner; });
}

void EventBus::drop_owner(const std::string& owner) {
    std::lock_guard lock(mutex_);
    std::erase_if(listeners_, [&](const Listener& l) { return l.owner == owner; });
}

std::vector<Delivery> EventBus::broadcast(const std::string& event) const {
    std::lock_guard lock(mutex_);
    std::vector<Delivery> out;
    for (const auto& l : listeners_)
        if (l.event == event) out.push_back({l.owner, l.handler, l.id});
    return out;
}

std::vector<Delivery> EventBus::to_window(const std::string& event, const std::string& label) const {
    std::lock_guard lock(mutex_);
    std::vector<Delivery> out;
    for (const auto& l : listeners_) {
        if (l.event != event) continue;
        // A target replaces the owner test. For an event sent to "main", a listener of "editor"
        // with target "main" is included, while one of "main" with target "editor" is not. Without
        // a target, only listeners owned by "main" match.
        if (l.target ? *l.target == label : l.owner == label) out.push_back({l.owner, l.handler, l.id});
    }
    return out;
}

bool EventBus::has_preventable(const std::string& event, const std::string& label) const {
    std::lock_guard lock(mutex_);
    return std::any_of(listeners_.begin(), listeners_.end(), [&](const Listener& l) {
        // Same matching rule as to_window, and the two must stay in step: otherwise a close could
        // wait for a listener that never received the request.
        return l.preventable && l.event == event && (l.target ? *l.target == label : l.owner == label);
    });
}

nlohmann::json stamp_sender(nlohmann::json payload, const std::string& sender) {
    if (payload.is_object() && payload.contains("label") && payload.contains("data")) payload["label"] = sender;
    return payload;
}

nlohmann::json event_message(const std::string& event, std::uint64_t event_id, const nlohmann::json& payload,
                             const std::optional<std::string>& source) {
    return {{"event", event},
            {"id", event_id},
            {"payload", payload},
            {"source", source ? nlohmann::json(*source) : nlohmann::json(nullptr)}};
}

tabulexa::Result<std::optional<std::string>> parse_target(const nlohmann::json* value) {
    using Target = std::optional<std::string>;
    // An empty Target is a success that means no filter; it is distinct from the failure at the
    // end.
    if (!value || value->is_null()) return Target();
    if (value->is_string()) return Target(value->get<std::string>());
    if (value->is_object()) {
        auto kind = value->find("kind");
        // A missing or non-text kind becomes "", and then the label alone decides.
        std::string k = kind != value->end() && kind->is_string() ? kind->get<std::string>() : "";
        // Tested before the label, so {"kind":"Any","label":"main"} still means any window.
        if (k == "Any") return Target();
        auto label = value->find("label");
        if (label != value->end() && label->is_string()) return Target(label->get<std::string>());
    }
    return tabulexa::fail("invalid target: " + value->dump());
}

}  // namespace shell::windows
