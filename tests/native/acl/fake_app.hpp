// A shell::App without windows for calling command handlers directly; work posted to the main
// thread or the runtime runs at once.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/acl.hpp"
#include "shell/app.hpp"

// Stands in for the application when a handler is run in a test, and keeps what the handler did to
// it for the test to read. Asking for windows gives an empty list or null, creating one gives an
// error, and the window callbacks are dropped, so they never run. Exit and restart leave the
// process running.
class FakeApp : public shell::App {
public:
    // Without an authority the context holds a null one.
    explicit FakeApp(std::shared_ptr<shell::PermissionAuthority> authority = nullptr) {
        context_.product_name = "Tabulexa";
        context_.identifier = "gr.velquor.tabulexa";
        context_.package = {"Tabulexa", "0.8.0"};
        context_.authority = std::move(authority);
    }
    const shell::Context& context() const override { return context_; }
    shell::StateRegistry& state() override { return state_; }
    std::vector<std::shared_ptr<shell::Window>> windows() const override { return {}; }
    std::shared_ptr<shell::Window> window(const std::string&) const override { return nullptr; }
    tabulexa::Result<std::shared_ptr<shell::Window>> create_window(const shell::WindowConfig&,
                                                                    const shell::WindowOptions&) override {
        return tabulexa::fail("no windows here");
    }
    void on_window_created(std::function<void(const std::shared_ptr<shell::Window>&)>) override {}
    void on_window_destroyed(std::function<void(const std::string&)>) override {}
    void add_page_script(std::string) override {}
    // The function has finished before this call returns, so a test needs no waiting.
    void run_on_main(std::function<void()> fn) override { fn(); }
    void spawn(std::function<void()> fn) override { fn(); }
    void exit(int code) override { exit_code = code; }
    void restart() override { ++restarts; }
    void* native_web_context() const override { return nullptr; }

    // Empty until exit is called, which tells an exit with code 0 from no exit; a second call
    // overwrites the first.
    std::optional<int> exit_code;
    int restarts = 0;

private:
    shell::Context context_;
    shell::StateRegistry state_;
};
