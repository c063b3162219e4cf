// A window and its web view as the commands see them, free of platform types. Sizes and
// positions are in physical pixels (logical pixels times the scale factor). Main thread only,
// except where a method says otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "shell/ipc.hpp"

namespace shell {

struct Size {
    int width = 0;
    int height = 0;
};

struct Position {
    int x = 0;
    int y = 0;
};

struct Monitor {
    std::optional<std::string> name;  // the model, when the system knows it
    Position position;
    Size size;
    int scale_factor = 1;
};

// What a window reports to whoever attached to it, on the main thread.
struct WindowEvents {
    std::function<void(Size)> resized;
    std::function<void(Position)> moved;  // not for the first placement
    std::function<void(bool focused)> focus_changed;
    // The user asks to close a closable window; returns true to keep it open.
    std::function<bool()> close_requested;
    // A new document has been committed in the web view.
    std::function<void()> page_changed;
};

// The web view that fills a window.
class WebView {
public:
    virtual ~WebView() = default;
    virtual void set_visible(bool visible) = 0;
    virtual Size size() const = 0;
    virtual Position position() const = 0;  // of its top-left corner on the screen
};

// One top-level window with its web view. Once `destroyed()` is true, every operation does
// nothing and every query answers its empty value.
class Window {
public:
    virtual ~Window() = default;
    virtual const std::string& label() const = 0;
    virtual bool destroyed() const = 0;
    // Runs script in the window's page (from any thread).
    virtual void eval(const std::string& script) = 0;
    // Calls a page callback registered with the page script's transformCallback(fn).
    virtual void call_page_callback(std::uint64_t id, const Json& payload) = 0;
    virtual std::string url() const = 0;

    virtual void set_events(WindowEvents events) = 0;
    virtual WebView& web_view() = 0;

    virtual bool is_maximized() const = 0;
    virtual bool is_minimized() const = 0;
    virtual bool is_fullscreen() const = 0;
    virtual bool is_always_on_top() const = 0;
    virtual bool is_focused() const = 0;
    virtual bool is_visible() const = 0;
    virtual bool is_decorated() const = 0;
    virtual bool is_resizable() const = 0;
    virtual bool is_enabled() const = 0;
    // The window's own options (WindowConfig), which the window system may not keep.
    virtual bool is_maximizable() const = 0;
    virtual bool is_minimizable() const = 0;
    virtual bool is_closable() const = 0;

    virtual void minimize() = 0;
    // A minimised window comes back maximised.
    virtual void maximize() = 0;
    virtual void unmaximize() = 0;
    virtual void set_fullscreen(bool fullscreen) = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    // Brings the window to the front when it is visible, not minimised and not in front already.
    // Returns whether it asked the window system to raise it.
    virtual bool focus() = 0;
    // Destroys the window later, from the event loop (the caller may be running in its page).
    virtual void destroy() = 0;
    // Starts moving the window with the mouse while the primary button is down; false when
    // the button is up again.
    virtual bool start_dragging() = 0;

    virtual std::string title() const = 0;
    virtual void set_title(const std::string& title) = 0;
    virtual int scale_factor() const = 0;
    // The content area, and the window with the frame the window manager draws.
    virtual Size inner_size() const = 0;
    virtual Size outer_size() const = 0;
    virtual Position inner_position() const = 0;
    virtual Position outer_position() const = 0;
    // In physical pixels, rounded to whole logical pixels (a size to at least one).
    virtual void set_size(double width, double height) = 0;
    virtual void set_position(double x, double y) = 0;
    virtual std::optional<Monitor> current_monitor() const = 0;

    // Native handles of the backend (GtkWindow*, WebKitWebView* for GTK), untyped so that this
    // header stays free of platform types; only backend code (gtk_ files) uses them.
    virtual void* native_window() const = 0;
    virtual void* native_web_view() const = 0;
};

}  // namespace shell
