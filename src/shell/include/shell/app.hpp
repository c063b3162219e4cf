// The application object, its builder, plugins and the typed state registry.
#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "result/result.hpp"
#include "shell/context.hpp"
#include "shell/ipc.hpp"

namespace shell {

class App;
class Window;
class PermissionAuthority;

// Handler of one shell command ("plugin:<group>|<name>"); replies through `reply`.
using CommandHandler = std::function<void(App&, const Invocation&, Reply)>;

// Handler of the application's own commands (names without the "plugin:" prefix).
// Returns false to decline: the shell then rejects with "Command <name> not found".
using InvokeHandler = std::function<bool(App&, const Invocation&, Reply)>;

struct Plugin {
    std::string name;                                  // "single-instance", "os", "http", ...
    std::function<tabulexa::Outcome(App&)> init;        // an error fails start-up
    std::map<std::string, CommandHandler> commands;    // keyed by command name within the group
    std::function<void(App&)> on_exit;                 // run once when the event loop ends
};

// Typed registry of managed state: the first registration of a type wins.
class StateRegistry {
public:
    template <class T, class... Args>
    bool manage(Args&&... args) {
        std::lock_guard lock(mutex_);
        auto [it, inserted] = items_.try_emplace(std::type_index(typeid(T)));
        if (inserted) it->second = std::make_shared<T>(std::forward<Args>(args)...);
        return inserted;
    }
    template <class T>
    T* get() const {
        std::lock_guard lock(mutex_);
        auto it = items_.find(std::type_index(typeid(T)));
        return it == items_.end() ? nullptr : static_cast<T*>(it->second.get());
    }
    // The state object shared: a task that holds it keeps it alive past the registry.
    template <class T>
    std::shared_ptr<T> share() const {
        std::lock_guard lock(mutex_);
        auto it = items_.find(std::type_index(typeid(T)));
        return it == items_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> items_;
};

// One top-level window with its web view. Handles stay valid while the window lives;
// `destroyed()` turns true afterwards and every operation then does nothing.
class Window {
public:
    virtual ~Window() = default;
    virtual const std::string& label() const = 0;
    virtual bool destroyed() const = 0;
    // Runs script in the window's page (main thread only).
    virtual void eval(const std::string& script) = 0;
    // Calls a page callback registered with the page script's transformCallback(fn).
    virtual void call_page_callback(std::uint64_t id, const Json& payload) = 0;
    virtual std::string url() const = 0;
    // Native handles for the GTK backend (GtkWindow*, WebKitWebView*), as untyped pointers
    // so that this header stays free of platform types.
    virtual void* native_window() const = 0;
    virtual void* native_web_view() const = 0;
};

// Extra options of a window created at run time.
struct WindowOptions {
    bool bridge = true;  // inject the page scripts and accept IPC (false for outside sites)
};

class App {
public:
    virtual ~App() = default;
    virtual const Context& context() const = 0;
    virtual StateRegistry& state() = 0;

    // Windows in creation order; nullptr when no window has that label.
    virtual std::vector<std::shared_ptr<Window>> windows() const = 0;
    virtual std::shared_ptr<Window> window(const std::string& label) const = 0;
    // Creates a window, or says why it cannot (e.g. label taken).
    virtual tabulexa::Result<std::shared_ptr<Window>> create_window(const WindowConfig& config,
                                                                    const WindowOptions& options) = 0;
    // Called on every window creation and destruction, on the main thread.
    virtual void on_window_created(std::function<void(const std::shared_ptr<Window>&)> fn) = 0;
    virtual void on_window_destroyed(std::function<void(const std::string& label)> fn) = 0;

    // A script added to every page of ours at document start (before the page's own scripts).
    virtual void add_page_script(std::string script) = 0;

    // Runs fn on the main thread (from any thread); fn runs later, never inline.
    virtual void run_on_main(std::function<void()> fn) = 0;
    // Runs fn on a worker thread of the shell's asynchronous runtime (a fixed set, with a queue).
    virtual void spawn(std::function<void()> fn) = 0;
    // As spawn, on a set of workers of its own for database work, so that a hanging network
    // task never holds up a query, nor the reverse.
    virtual void spawn_database(std::function<void()> fn) { spawn(std::move(fn)); }

    // Ends the event loop; the process exits with `code` after plugins' on_exit ran.
    virtual void exit(int code) = 0;
    // Re-executes the program after an orderly exit.
    virtual void restart() = 0;

    // Platform handles of the backend (WebKitWebContext*), untyped for the same reason.
    virtual void* native_web_context() const = 0;
};

class Builder {
public:
    Builder& plugin(Plugin p);
    // Runs on the main thread once the configured windows exist; an error ends the program (101).
    Builder& setup(std::function<tabulexa::Outcome(App&)> hook);
    Builder& invoke_handler(InvokeHandler handler);
    // Lets a WebDriver session (WebKitWebDriver) drive the windows; test builds only.
    Builder& allow_automation(bool allowed);
    // Called on the main thread whenever a window's page has finished loading.
    Builder& on_page_load(std::function<void(App&, const std::string& label, const std::string& url)> fn);
    // Builds the application, initialises plugins in order, runs the event loop on the
    // calling thread and ends the process with the loop's exit status. Returns only when
    // the application could not be built (before the loop started), with the error.
    tabulexa::Error run(Context context);

private:
    std::vector<Plugin> plugins_;
    std::function<tabulexa::Outcome(App&)> setup_;
    InvokeHandler invoke_;
    bool automation_ = false;
    std::function<void(App&, const std::string&, const std::string&)> page_load_;
};

}  // namespace shell
