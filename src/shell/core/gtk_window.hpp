// The GTK 3 + WebKitGTK backend of Window and WebView.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/app.hpp"

namespace shell::core {

class AppImpl;
class WindowImpl;

// The web view of a WindowImpl.
class GtkWebView final : public WebView {
public:
    explicit GtkWebView(WindowImpl& window) : window_(window) {}
    void set_visible(bool visible) override;
    Size size() const override;
    Position position() const override;

private:
    GtkWidget* widget() const;  // the web view; the window while it has none; null once destroyed
    WindowImpl& window_;
};

// The monitor as the commands see it; none for no monitor.
std::optional<Monitor> monitor_info(GdkMonitor* monitor);

class WindowImpl final : public Window, public std::enable_shared_from_this<WindowImpl> {
public:
    WindowImpl(AppImpl& app, std::string label, bool bridge);
    ~WindowImpl() override;

    const std::string& label() const override { return label_; }
    bool destroyed() const override { return destroyed_; }
    void eval(const std::string& script) override;
    void call_page_callback(std::uint64_t id, const Json& payload) override;
    std::string url() const override;
    void set_events(WindowEvents events) override { events_ = std::move(events); }
    WebView& web_view() override { return web_view_; }

    bool is_maximized() const override;
    bool is_minimized() const override;
    bool is_fullscreen() const override;
    bool is_always_on_top() const override;
    bool is_focused() const override;
    bool is_visible() const override;
    bool is_decorated() const override;
    bool is_resizable() const override;
    bool is_enabled() const override;
    bool is_maximizable() const override { return maximizable_; }
    bool is_minimizable() const override { return minimizable_; }
    bool is_closable() const override { return closable_; }

    void minimize() override;
    void maximize() override;
    void unmaximize() override;
    void set_fullscreen(bool fullscreen) override;
    void show() override;
    void hide() override;
    bool focus() override;
    void destroy() override;
    bool start_dragging() override;

    std::string title() const override;
    void set_title(const std::string& title) override;
    int scale_factor() const override;
    Size inner_size() const override;
    Size outer_size() const override;
    Position inner_position() const override;
    Position outer_position() const override;
    void set_size(double width, double height) override;
    void set_position(double x, double y) override;
    std::optional<Monitor> current_monitor() const override;

    void* native_window() const override { return window_; }
    void* native_web_view() const override { return view_; }

    // Builds the native window and web view and starts loading `config.url`.
    void create(const WindowConfig& config);
    void add_script(const std::string& source);
    bool bridge() const { return bridge_; }
    GtkWindow* gtk_window() const { return window_ ? GTK_WINDOW(window_) : nullptr; }
    WebKitWebView* webkit_view() const { return view_; }
    AppImpl& app() const { return app_; }

private:
    friend struct WindowSignals;
    // What the input and window signals keep between emissions.
    struct Input {
        int last_width = -1, last_height = -1, last_x = G_MININT, last_y = G_MININT;
        guint32 press_time = 0;  // of the last button press on the web view
        bool edge_cursor = false;
    };
    // Turns the window's signals into its WindowEvents, and gives an undecorated window its
    // resize edges (gtk_window_signals.cpp).
    void connect_signals();
    GdkWindow* gdk_window() const;
    bool has_state(GdkWindowState state) const;

    static void on_destroy(GtkWidget*, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean on_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer self);
    static gboolean on_user_message(WebKitWebView*, WebKitUserMessage*, gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
    // The page's web process ended: reload the page, marked as recovered for its script.
    void recover_page();
    // The page loaded after a recovery has finished loading.
    void page_recovered();
    // A second end soon after the first: say so, with a way to close the window.
    void show_page_failed();

    AppImpl& app_;
    std::string label_;
    bool bridge_;
    bool destroyed_ = false;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    std::weak_ptr<WindowImpl>* self_ref_ = nullptr;
    WebKitUserScript* recovered_script_ = nullptr;  // present from a recovery until that page has loaded
    std::optional<std::int64_t> last_page_end_us_;  // monotonic time of the web process's last unexpected end
    GtkWidget* failed_dialog_ = nullptr;
    bool maximizable_ = true;
    bool minimizable_ = true;
    bool closable_ = true;
    WindowEvents events_;
    Input input_;
    GtkWebView web_view_{*this};
};

}  // namespace shell::core
