#include "window_ops.hpp"

#include "../../core/runtime.hpp"

namespace shell::windows {

namespace {

void run_on_main(App& app, std::function<void()> fn) {
    if (core::on_main_thread())
        fn();
    else
        app.run_on_main(std::move(fn));
}

}  // namespace

WindowsState& windows_state(App& app) {
    app.state().manage<WindowsState>();
    return *app.state().get<WindowsState>();
}

void deliver(App& app, const std::vector<Delivery>& to, const std::string& event, const nlohmann::json& payload,
             const std::optional<std::string>& source) {
    if (to.empty()) return;
    run_on_main(app, [&app, to, event, payload, source] {
        for (const auto& d : to) {
            auto w = app.window(d.owner);
            if (!w || w->destroyed()) continue;
            w->call_page_callback(d.handler, event_message(event, d.event_id, payload, source));
        }
    });
}

void notify_window(App& app, const std::string& label, const std::string& event, const nlohmann::json& payload) {
    deliver(app, windows_state(app).bus.to_window(event, label), event, payload, std::nullopt);
}

void request_close(App& app, const std::shared_ptr<Window>& window) {
    notify_window(app, window->label(), kCloseRequested, nullptr);
    if (!windows_state(app).bus.has_preventable(kCloseRequested, window->label())) window->destroy();
}

void attach_window(App& app, const std::shared_ptr<Window>& window) {
    const std::string label = window->label();
    WindowEvents events;
    events.resized = [&app, label](Size size) {
        notify_window(app, label, kResized, {{"width", size.width}, {"height", size.height}});
    };
    events.moved = [&app, label](Position at) { notify_window(app, label, kMoved, {{"x", at.x}, {"y", at.y}}); };
    events.focus_changed = [&app, label](bool focused) {
        notify_window(app, label, focused ? kFocus : kBlur, nullptr);
    };
    events.close_requested = [&app, label] {
        notify_window(app, label, kCloseRequested, nullptr);
        return windows_state(app).bus.has_preventable(kCloseRequested, label);
    };
    // The listeners of the previous document are gone with it.
    events.page_changed = [&app, label] { windows_state(app).bus.drop_owner(label); };
    window->set_events(std::move(events));
}

void window_gone(App& app, const std::string& label) {
    auto& st = windows_state(app);
    st.bus.drop_owner(label);
    notify_window(app, label, kDestroyed, nullptr);
}

}  // namespace shell::windows
