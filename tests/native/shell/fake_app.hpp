// A window-less App for tests of the platform-free transport code.
#pragma once

#include "shell/app.hpp"

// Stands in for the application where code needs a shell::App but no windows. Window lookups find
// nothing, create_window returns an error, and callbacks and page scripts handed to it are
// dropped. Work given to run_on_main or spawn runs at once on the caller's thread, so its effects
// are visible when the call returns.
class FakeApp : public shell::App {
public:
    shell::Context ctx;
    shell::StateRegistry registry;
    const shell::Context& context() const override { return ctx; }
    shell::StateRegistry& state() override { return registry; }
    std::vector<std::shared_ptr<shell::Window>> windows() const override { return {}; }
    std::shared_ptr<shell::Window> window(const std::string&) const override { return nullptr; }
    tabulexa::Result<std::shared_ptr<shell::Window>> create_window(const shell::WindowConfig&,
                                                                    const shell::WindowOptions&) override {
        return tabulexa::fail("no windows here");
    }
    void on_window_created(std::function<void(const std::shared_ptr<shell::Window>&)>) override {}
    void on_window_destroyed(std::function<void(const std::string&)>) override {}
    void add_page_script(std::string) override {}
    void run_on_main(std::function<void()> fn) override { fn(); }
    void spawn(std::function<void()> fn) override { fn(); }
    void exit(int) override {}
    void restart() override {}
    void* native_web_context() const override { return nullptr; }
};

// Records the one answer of a call.
struct RecordingSink : shell::detail::ReplySink {
    // Tells no answer (0) from a repeated one (2 or more); ok and value hold just the latest
    // delivery.
    int deliveries = 0;
    bool ok = false;
    shell::Json value;
    void deliver(bool o, shell::Json v) override {
        ++deliveries;
        ok = o;
        value = std::move(v);
    }
};
