// Listeners of named events, by the window that registered them.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "result/result.hpp"

namespace shell::windows {

// Prefix of the notifications the shell sends itself; pages cannot emit these.
inline constexpr std::string_view kShellEventPrefix = "tabulexa://";
inline constexpr const char* kResized = "tabulexa://resize";
inline constexpr const char* kMoved = "tabulexa://move";
inline constexpr const char* kCloseRequested = "tabulexa://close-requested";
inline constexpr const char* kDestroyed = "tabulexa://destroyed";
inline constexpr const char* kFocus = "tabulexa://focus";
inline constexpr const char* kBlur = "tabulexa://blur";

// Names of events and labels of windows: letters, digits, "-", "/", ":", "_".
bool valid_event_name(std::string_view name);
bool valid_label(std::string_view label);

struct Delivery {
    std::string owner;       // window whose page registered the listener
    std::uint64_t handler;   // the page's callback id
    std::uint64_t event_id;  // the listener's id
};

class EventBus {
public:
    // Registers a listener of `owner`'s page; `target` empty = any window.
    std::uint64_t listen(const std::string& owner, const std::string& event, std::optional<std::string> target,
                         std::uint64_t handler, bool preventable);
    // Removes a listener of `owner`'s page; unknown ids are ignored.
    void unlisten(const std::string& owner, std::uint64_t event_id);
    // Drops every listener registered by a window's page (the window is gone or reloaded).
    void drop_owner(const std::string& owner);

    // Every listener of `event`, in every window.
    std::vector<Delivery> broadcast(const std::string& event) const;
    // Listeners of `event` that target `label`, and those of `label`'s own page without target.
    std::vector<Delivery> to_window(const std::string& event, const std::string& label) const;
    // Whether a listener targeting `label` registered for `event` as preventable.
    bool has_preventable(const std::string& event, const std::string& label) const;

private:
    struct Listener {
        std::uint64_t id;
        std::string owner;
        std::string event;
        std::optional<std::string> target;
        std::uint64_t handler;
        bool preventable;
    };
    mutable std::mutex mutex_;
    std::vector<Listener> listeners_;
    std::uint64_t next_id_ = 1;
};

// A payload object with both `label` and `data` gets `label` set to the sender's label.
nlohmann::json stamp_sender(nlohmann::json payload, const std::string& sender);

// The message a page handler receives.
nlohmann::json event_message(const std::string& event, std::uint64_t event_id, const nlohmann::json& payload,
                             const std::optional<std::string>& source);

// `target` argument: {kind: "Any"}, {kind: "Window"|"Webview"|"WebviewWindow", label}, a label text,
// or absent/null (any, as nothing). An error when the value has none of these shapes.
tabulexa::Result<std::optional<std::string>> parse_target(const nlohmann::json* value);

}  // namespace shell::windows
