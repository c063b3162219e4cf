// Window operations of the GTK backend, shared by the window commands and the program.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/app.hpp"
#include "event_bus.hpp"

namespace shell::windows {

// Options of a window that GTK does not keep itself.
struct WindowFlags {
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
};

// State of the window commands, registered once in the app's state registry.
struct WindowsState {
    EventBus bus;
    std::mutex mutex;
    std::map<std::string, WindowFlags> flags;
};

WindowsState& windows_state(App& app);

// Brings the window to the front when it is visible, not minimised and not in front already.
// Returns whether it asked the window system to raise it.
bool focus_window(Window& window);

// Sends the shell's notification `event` to the listeners of window `label`.
void notify_window(App& app, const std::string& label, const std::string& event, const nlohmann::json& payload);

// Calls each listener's page callback with the event message.
void deliver(App& app, const std::vector<Delivery>& to, const std::string& event, const nlohmann::json& payload,
             const std::optional<std::string>& source);

// The close request: notifies the window's listeners, then destroys the window unless a
// preventable listener takes the decision.
void request_close(App& app, const std::shared_ptr<Window>& window);

// Destroys the window (its handles get the destroyed notification).
void destroy_window(Window& window);

// Connects notifications, resize edges and the context-menu block to a new window.
void attach_window(App& app, const std::shared_ptr<Window>& window);
// Forgets a destroyed window (the application ends itself when it was the last).
void window_gone(App& app, const std::string& label);

}  // namespace shell::windows

namespace shell::windows {
// Starts moving the window with the mouse while the primary button is down.
bool begin_move(Window& window);
}  // namespace shell::windows
