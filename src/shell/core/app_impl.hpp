// The GTK 3 + WebKitGTK backend of App and Window.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "page_extension.hpp"
#include "reply_bodies.hpp"
#include "runtime.hpp"
#include "shell/app.hpp"

namespace shell::core {

struct RunOptions {
    bool automation = false;  // let WebKitWebDriver drive the windows
    std::function<void(App&, const std::string& label, const std::string& url)> page_loaded;
};

// What one run of the application produced once it was built.
struct RunOutcome {
    int status = 0;       // exit status of the event loop
    bool restart = false; // an orderly exit asked for a re-execution
};

// Builds the application, initialises the command groups and plugins in order, runs the
// event loop until an exit request and returns; the error says why the application could not
// be built (nothing ran then). Builder::run wraps this and ends the process.
tabulexa::Result<RunOutcome> run_application(Context context, std::vector<Plugin> plugins,
                                             std::function<tabulexa::Outcome(App&)> setup, InvokeHandler invoke,
                                             const RunOptions& options);

class AppImpl;

class WindowImpl final : public Window, public std::enable_shared_from_this<WindowImpl> {
public:
    WindowImpl(AppImpl& app, std::string label, bool bridge);
    ~WindowImpl() override;

    const std::string& label() const override { return label_; }
    bool destroyed() const override { return destroyed_; }
    void eval(const std::string& script) override;
    void call_page_callback(std::uint64_t id, const Json& payload) override;
    std::string url() const override;
    void* native_window() const override { return window_; }
    void* native_web_view() const override { return view_; }

    // Builds the native window and web view and starts loading `config.url`.
    void create(const WindowConfig& config);
    void add_script(const std::string& source);
    bool bridge() const { return bridge_; }
    WebKitWebView* web_view() const { return view_; }
    AppImpl& app() const { return app_; }

private:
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
};

class AppImpl final : public App {
public:
    AppImpl(Context context, std::vector<Plugin> groups, InvokeHandler invoke, const RunOptions& options);
    ~AppImpl() override;

    const Context& context() const override { return context_; }
    StateRegistry& state() override { return state_; }
    std::vector<std::shared_ptr<Window>> windows() const override;
    std::shared_ptr<Window> window(const std::string& label) const override;
    tabulexa::Result<std::shared_ptr<Window>> create_window(const WindowConfig& config,
                                                            const WindowOptions& options) override;
    void on_window_created(std::function<void(const std::shared_ptr<Window>&)> fn) override;
    void on_window_destroyed(std::function<void(const std::string& label)> fn) override;
    void add_page_script(std::string script) override;
    void run_on_main(std::function<void()> fn) override;
    void spawn(std::function<void()> fn) override;
    void spawn_database(std::function<void()> fn) override;
    void exit(int code) override;
    void restart() override;
    void* native_web_context() const override { return web_context_; }

    // Backend internals.
    const std::vector<Plugin>& groups() const { return groups_; }
    std::vector<Plugin>& groups() { return groups_; }
    const InvokeHandler& invoke_handler() const { return invoke_; }
    const std::string& key() const { return key_; }
    bool automation() const { return automation_; }
    WebKitWebContext* web_context() const { return web_context_; }
    ReplyBodies& reply_bodies() { return reply_bodies_; }
    // The per-window bridge script followed by the scripts added so far.
    std::vector<std::string> page_scripts_for(const std::string& label) const;
    // Forgets the window, runs the destroyed hooks, and ends the loop with status 0 when it
    // was the last one.
    void window_destroyed(const std::string& label);
    void page_loaded(const std::string& label, const std::string& url) {
        if (page_loaded_) page_loaded_(*this, label, url);
    }
    void attach_loop(GMainLoop* loop) { loop_ = loop; }
    bool exit_requested() const { return exit_requested_; }
    int exit_code() const { return exit_code_; }
    bool restart_requested() const { return restart_; }

private:
    void make_web_context();

    Context context_;
    StateRegistry state_;
    std::vector<Plugin> groups_;
    InvokeHandler invoke_;
    bool automation_;
    std::function<void(App&, const std::string&, const std::string&)> page_loaded_;
    std::string key_;
    std::unique_ptr<PageExtensionDir> page_extension_;
    WebKitWebContext* web_context_ = nullptr;
    ReplyBodies reply_bodies_;
    mutable std::mutex windows_mutex_;
    std::vector<std::shared_ptr<WindowImpl>> windows_;
    std::vector<std::string> extra_scripts_;
    std::vector<std::function<void(const std::shared_ptr<Window>&)>> created_hooks_;
    std::vector<std::function<void(const std::string&)>> destroyed_hooks_;
    GMainLoop* loop_ = nullptr;
    std::atomic<bool> exit_requested_{false};
    std::atomic<int> exit_code_{0};
    std::atomic<bool> restart_{false};
    // Probes and other network work; database commands (as many workers as the connector keeps
    // connections, so a query never waits for a connection while a worker is free).
    WorkerPool network_workers_{4};
    WorkerPool database_workers_{8};
};

}  // namespace shell::core
