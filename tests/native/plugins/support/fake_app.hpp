// A stand-in for the shell's App: a main-thread queue pumped by the test, windows that
// record page callbacks, and a permission authority that grants fixed scopes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "shell/acl.hpp"
#include "shell/app.hpp"

namespace testing_support {

// Keeps the page callbacks for the test to inspect; scripts passed to eval() are dropped. Hold
// `mutex` while reading `callbacks`, as a worker thread may be adding to them.
class FakeWindow : public shell::Window {
public:
    explicit FakeWindow(std::string label) : label_(std::move(label)) {}
    const std::string& label() const override { return label_; }
    bool destroyed() const override { return false; }
    void eval(const std::string&) override {}
    void call_page_callback(std::uint64_t id, const shell::Json& payload) override {
        std::lock_guard lock(mutex);
        callbacks.emplace_back(id, payload);
    }
    std::string url() const override { return "tabulexa://localhost/"; }
    void* native_window() const override { return nullptr; }
    void* native_web_view() const override { return nullptr; }

    std::mutex mutex;
    std::vector<std::pair<std::uint64_t, shell::Json>> callbacks;

private:
    std::string label_;
};

// Allows every command, whatever the window or origin, so tests see a plugin's own scope checks
// and not a refusal by the authority.
class FixedAuthority : public shell::PermissionAuthority {
public:
    explicit FixedAuthority(std::vector<std::string> allow) : allow_(std::move(allow)) {}
    shell::ResolvedAccess lookup_access(std::string_view key, std::string_view, const shell::CallOrigin&) const override {
        shell::ResolvedAccess a;
        a.allowed = true;
        // The prefix is 12 characters long including the bar, so a plugin whose name merely starts
        // with "http" does not get the scopes.
        if (key.substr(0, 12) == "plugin:http|") a.allow_scopes = allow_;
        return a;
    }

private:
    std::vector<std::string> allow_;
};

// Work for the main thread runs only while the test calls pump_until() or pump_pending(), on the
// thread that calls them. spawn() starts real threads, so mutex_ guards both the queue and the
// worker list.
class FakeApp : public shell::App {
public:
    explicit FakeApp(shell::Context ctx) : context_(std::move(ctx)) {
        for (const char* l : {"main", "window-1"}) windows_.push_back(std::make_shared<FakeWindow>(l));
    }
    ~FakeApp() override {
        std::vector<std::thread> t;
        {
            std::lock_guard lock(mutex_);
            // The threads are moved out under the lock but joined without it: a worker that is
            // still finishing may call run_on_main(), which needs the same mutex. Work left in the
            // queue is discarded.
            t.swap(workers_);
        }
        for (auto& w : t) w.join();
    }

    const shell::Context& context() const override { return context_; }
    shell::StateRegistry& state() override { return state_; }
    std::vector<std::shared_ptr<shell::Window>> windows() const override { return {windows_.begin(), windows_.end()}; }
    std::shared_ptr<shell::Window> window(const std::string& label) const override {
        for (auto& w : windows_)
            if (w->label() == label) return w;
        return nullptr;
    }
    // Same lookup as window(), but with the concrete type, which gives the test access to the
    // recorded callbacks.
    std::shared_ptr<FakeWindow> fake_window(const std::string& label) const {
        for (auto& w : windows_)
            if (w->label() == label) return w;
        return nullptr;
    }
    tabulexa::Result<std::shared_ptr<shell::Window>> create_window(const shell::WindowConfig&,
                                                                    const shell::WindowOptions&) override {
        return tabulexa::fail("not supported");
    }
    void on_window_created(std::function<void(const std::shared_ptr<shell::Window>&)>) override {}
    void on_window_destroyed(std::function<void(const std::string&)>) override {}
    void add_page_script(std::string) override {}
    void run_on_main(std::function<void()> fn) override {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(fn));
        cv_.notify_all();
    }
    void spawn(std::function<void()> fn) override {
        std::lock_guard lock(mutex_);
        workers_.emplace_back(std::move(fn));
    }
    void exit(int) override {}
    void restart() override {}
    void* native_web_context() const override { return nullptr; }

    // Runs queued main-thread work until `done` holds or the time is up.
    bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        // The deadline is fixed once for the whole call, not renewed for each item. A function
        // that is already running is not interrupted by it.
        const auto end = std::chrono::steady_clock::now() + limit;
        // Checked before each item, so work queued behind the one that fulfils `done` stays in the
        // queue for a later pump.
        while (!done()) {
            std::function<void()> fn;
            {
                std::unique_lock lock(mutex_);
                // Only new queue entries wake this wait. A condition changed by another thread
                // without queueing anything is noticed at the deadline, where `done` is asked one
                // last time.
                if (!cv_.wait_until(lock, end, [&] { return !queue_.empty(); })) return done();
                fn = std::move(queue_.front());
                queue_.pop_front();
            }
            // Called without the lock, because the function may itself queue more work.
            fn();
        }
        return true;
    }
    // Never waits: it returns as soon as the queue is empty, but also runs what the executed
    // functions add meanwhile.
    void pump_pending() {
        for (;;) {
            std::function<void()> fn;
            {
                std::lock_guard lock(mutex_);
                if (queue_.empty()) return;
                fn = std::move(queue_.front());
                queue_.pop_front();
            }
            fn();
        }
    }

private:
    shell::Context context_;
    shell::StateRegistry state_;
    std::vector<std::shared_ptr<FakeWindow>> windows_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> workers_;
};

struct Answer {
    bool ok = false;
    shell::Json value;
};

// Calls one command of `plugin` as the page of `label` would, and waits for its answer;
// replies are delivered through the app's main-thread queue, as the shell does.
inline Answer call(FakeApp& app, shell::Plugin& plugin, const std::string& command, shell::Json args,
                   const std::string& label = "main") {
    struct Sink : shell::detail::ReplySink {
        FakeApp* app;
        // Shared with the queued function, so an answer that arrives after the time-out still
        // writes to live memory and not to a finished stack frame.
        std::shared_ptr<std::optional<Answer>> slot;
        void deliver(bool ok, shell::Json value) override {
            // The function captures this copy and not the sink, which may already be destroyed
            // when the queue gets to it.
            auto s = slot;
            app->run_on_main([s, ok, value = std::move(value)] { *s = Answer{ok, value}; });
        }
    };
    auto sink = std::make_shared<Sink>();
    sink->app = &app;
    sink->slot = std::make_shared<std::optional<Answer>>();
    auto slot = sink->slot;
    auto it = plugin.commands.find(command);
    if (it == plugin.commands.end()) throw std::runtime_error("no command " + command);
    shell::Invocation inv;
    inv.command = "plugin:" + plugin.name + "|" + command;
    inv.window_label = label;
    inv.origin.kind = shell::CallOrigin::Kind::Local;
    inv.origin.url = "tabulexa://localhost/";
    inv.payload = std::move(args);
    {
        shell::Reply reply(sink);
        // From here on only the reply and its copies keep the sink alive, so it goes away when the
        // command lets go of the last of them.
        sink.reset();
        it->second(app, inv, reply);
    }
    // A command that does not answer within the default 30 seconds gives a failed answer with the
    // text "timed out", so the test does not hang.
    if (!app.pump_until([&] { return slot->has_value(); })) return Answer{false, "timed out"};
    return **slot;
}

}  // namespace testing_support
