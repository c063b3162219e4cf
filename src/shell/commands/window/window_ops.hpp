// Window operations shared by the window commands and the program: the event bus and what a
// window reports to its listeners.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/app.hpp"
#include "event_bus.hpp"

namespace shell::windows {

// State of the window commands, registered once in the app's state registry.
struct WindowsState {
    EventBus bus;
};

WindowsState& windows_state(App& app);

// Sends the shell's notification `event` to the listeners of window `label`.
void notify_window(App& app, const std::string& label, const std::string& event, const nlohmann::json& payload);

// Calls each listener's page callback with the event message.
void deliver(App& app, const std::vector<Delivery>& to, const std::string& event, const nlohmann::json& payload,
             const std::optional<std::string>& source);

// The close request: notifies the window's listeners, then destroys the window unless a
// preventable listener takes the decision.
void request_close(App& app, const std::shared_ptr<Window>& window);

// Turns what a new window reports into notifications of its listeners.
void attach_window(App& app, const std::shared_ptr<Window>& window);
// Forgets a destroyed window (the application ends itself when it was the last).
void window_gone(App& app, const std::string& label);

}  // namespace shell::windows
