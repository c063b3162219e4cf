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

#include "shell/context.hpp"
#include "shell/ipc.hpp"

namespace shell {

class App;
class Window;

// Handler of one shell command ("plugin:<group>|<name>"); replies through `reply`.
using CommandHandler = std::function<void(App&, const Invocation&, Reply)>;

// Handler of the application's own commands (names without the "plugin:" prefix).
// Returns false to decline: the shell then rejects with "Command <name> not found".
using InvokeHandler = std::function<bool(App&, const Invocation&, Reply)>;

struct Plugin {
    std::string name;                                  // "single-instance", "os", "http", ...
    std::function<void(App&)> init;                    // throws std::runtime_error to fail start-up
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

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> items_;
};

class Builder {
public:
    Builder& plugin(Plugin p);
    Builder& setup(std::function<void(App&)> hook);
    Builder& invoke_handler(InvokeHandler handler);
    // Builds the application, initialises plugins in order, runs the event loop on the
    // calling thread and ends the process with the loop's exit status. Returns only when
    // the application could not be built (before the loop started), with the error text.
    std::string run(Context context);

private:
    std::vector<Plugin> plugins_;
    std::function<void(App&)> setup_;
    InvokeHandler invoke_;
};

}  // namespace shell
