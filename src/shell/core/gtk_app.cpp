// The application: web context, custom scheme, windows, plugins and the event loop.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <thread>

#include <glib-unix.h>
#include <libsoup/soup.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../page/bridge_script.hpp"
#include "gtk_app.hpp"
#include "byte_range.hpp"
#include "dispatch.hpp"
#include "runtime.hpp"
#include "shell/core_commands.hpp"
#include "text/replace.hpp"

namespace shell::core {

namespace {

// The thresholds in make_web_context are fractions of this value: 0.35 * 400 = 140 and 0.5 * 400 =
// 200. Changing it moves both.
constexpr guint kWebProcessBudgetMiB = 400;

// Answers a request of our own origin from the context's embedded files.
void serve_scheme(WebKitURISchemeRequest* request, gpointer data) {
    auto* app = static_cast<AppImpl*>(data);
    std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    static constexpr std::string_view prefix = "tabulexa://localhost";
    if (!uri.starts_with(prefix) || (uri.size() > prefix.size() && uri[prefix.size()] != '/' &&
                                     uri[prefix.size()] != '?' && uri[prefix.size()] != '#')) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    std::string path(uri.substr(prefix.size()));
    path = path.substr(0, path.find_first_of("?#"));
    if (path.empty()) path = "/";

    AssetResponse asset;
    if (app->context().serve_asset) {
        // WebKit calls this function from C code, so an exception of the asset source is turned
        // into a 500 reply with its text as the body.
        try {
            asset = app->context().serve_asset(path);
        } catch (const std::exception& e) {
            asset = AssetResponse{500, "text/plain", {}, {}};
            std::string text = e.what();
            asset.body.assign(text.begin(), text.end());
        }
    } else {
        asset.status = 404;
        asset.mime_type = "text/plain";
    }
    // A file asked for in part (media elements do): 206 with that part, 416 past its end.
    const std::size_t total = asset.body.size();
    std::size_t offset = 0;
    std::size_t length = total;
    std::string content_range;
    // Only a full 200 answer can be cut. A Range header on a 404 or 500 is ignored, so that an
    // error is not turned into a 206. When requested_range gives nothing, the whole body goes out
    // as 200.
    if (asset.status == 200) {
        SoupMessageHeaders* asked = webkit_uri_scheme_request_get_http_headers(request);
        const char* range_header = asked ? soup_message_headers_get_one(asked, "Range") : nullptr;
        if (auto range = range_header ? requested_range(range_header, total) : std::nullopt) {
            if (range->satisfiable) {
                asset.status = 206;
                offset = range->first;
                // Both ends are inclusive, hence the + 1: first 0 and last 99 of a 1000-byte file
                // give 100 bytes and "bytes 0-99/1000".
                length = range->last - range->first + 1;
                content_range = "bytes " + std::to_string(range->first) + "-" + std::to_string(range->last) + "/" +
                                std::to_string(total);
            } else {
                asset.status = 416;
                length = 0;
                content_range = "bytes */" + std::to_string(total);
            }
        }
    }
    // g_bytes_new copies the part, so WebKit may go on reading the stream after asset is gone.
    // Each later object holds its own reference to the one before, which is why ours are dropped
    // straight away.
    GBytes* bytes = g_bytes_new(asset.body.data() + offset, length);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(asset.status), nullptr);
    if (!asset.mime_type.empty()) webkit_uri_scheme_response_set_content_type(response, asset.mime_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (!asset.mime_type.empty()) soup_message_headers_replace(headers, "Content-Type", asset.mime_type.c_str());
    if (asset.status == 200 || asset.status == 206 || asset.status == 416)
        soup_message_headers_replace(headers, "Accept-Ranges", "bytes");
    if (!content_range.empty()) soup_message_headers_replace(headers, "Content-Range", content_range.c_str());
    // Appended, not replaced: a name that is already set above gets a further value instead of
    // losing the first.
    for (const auto& [name, value] : asset.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    // The response takes over the headers, so they are not freed here.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

// Gives the automation session an existing view instead of a new one: that of the window "main",
// else that of the first window in the list, or null when no window is open.
WebKitWebView* automation_web_view(WebKitAutomationSession*, gpointer data) {
    auto* app = static_cast<AppImpl*>(data);
    auto main = app->window("main");
    if (!main) {
        auto all = app->windows();
        if (all.empty()) return nullptr;
        main = all.front();
    }
    return WEBKIT_WEB_VIEW(main->native_web_view());
}

void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* app = static_cast<AppImpl*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, app->context().product_name.c_str());
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(automation_web_view), app);
}

}  // namespace

AppImpl::AppImpl(Context context, std::vector<Plugin> groups, InvokeHandler invoke, const RunOptions& options)
    : context_(std::move(context)),
      groups_(std::move(groups)),
      invoke_(std::move(invoke)),
      automation_(options.automation),
      page_loaded_(options.page_loaded),
      key_(make_key()) {
    // Runs after the member initialisers because it reads context_ and automation_ and hands out
    // `this` as callback data.
    make_web_context();
}

AppImpl::~AppImpl() {
    // Before any state goes: queued tasks are dropped (their calls answered while the pages
    // still exist) and, once the windows are gone, running ones get a moment to end. A task still
    // running after that holds what it uses itself, and its reply is never delivered.
    network_workers_.close();
    database_workers_.close();

    // A copy, so that the mutex is not held while GTK destroys the windows: window_destroyed locks
    // the same mutex and erases from windows_.
    std::vector<std::shared_ptr<WindowImpl>> open;
    {
        std::lock_guard lock(windows_mutex_);
        open = windows_;
    }
    for (auto& window : open)
        if (!window->destroyed() && window->native_window()) gtk_widget_destroy(GTK_WIDGET(window->native_window()));

    // One deadline serves both waits, so together they take about three seconds at most: if the
    // network tasks use two of them, the database tasks have one left.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    network_workers_.wait(deadline);
    database_workers_.wait(deadline);
    if (web_context_) g_object_unref(web_context_);
}

void AppImpl::make_web_context() {
    // The identifier names the directories for website data and cache, so changing it makes the
    // application start with empty storage. An empty one falls back to a fixed name.
    std::string id = context_.identifier.empty() ? std::string("tabulexa") : context_.identifier;
    gchar* data_dir = g_build_filename(g_get_user_data_dir(), id.c_str(), nullptr);
    gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), id.c_str(), nullptr);
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir,
                                                                     "base-cache-directory", cache_dir, nullptr);
    g_free(data_dir);
    g_free(cache_dir);
    // WebKit's own budget is the machine's memory (up to 3 GB), under which a web process keeps
    // the caches and code of every page it has shown: 38 % more after forty customers than after
    // ten. A budget of our own makes it let them go: what it can spare above 140 MB, whatever
    // it can above 200 MB, looked at every 5 s; it is never killed for it.
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(pressure, kWebProcessBudgetMiB);
    webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.35);
    webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.5);
    webkit_memory_pressure_settings_set_poll_interval(pressure, 5.0);
    // Both properties can be given only at construction, so the data manager and the memory
    // settings have to be complete before this call. The context keeps its own hold on them, and
    // ours are released below.
    web_context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                                   "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    g_object_unref(data);
    // Without it pages take replies in the plain form: slower, but the same values.
    const std::string runtime_dir = g_get_user_runtime_dir();
    g_mkdir_with_parents(runtime_dir.c_str(), 0700);
    // Old directories are cleared only in a runtime directory that safe_parent accepts, and before
    // this start creates its own there.
    if (safe_parent(runtime_dir)) remove_left_over(runtime_dir);
    if (auto extension = PageExtensionDir::create(page_extension_image(), runtime_dir); !extension) {
        std::fprintf(stderr, "tabulexa: web-process extension not loaded: %s\n", extension.error().message.c_str());
    } else {
        // Kept as a member because WebKit looks into this directory whenever it starts a web
        // process, not just now. The path has to be set before the first page loads.
        page_extension_ = std::make_unique<PageExtensionDir>(std::move(extension).value());
        webkit_web_context_set_web_extensions_directory(web_context_, page_extension_->path().c_str());
    }

    std::string scheme(kScheme);
    // `this` is passed without a reference or a destroy function, so the AppImpl has to outlive
    // the requests of this context.
    webkit_web_context_register_uri_scheme(web_context_, scheme.c_str(), serve_scheme, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    // Not registered as local: WebKit then refuses the page's own module scripts (crossorigin).
    // Display-isolated instead: pages of other origins can neither embed nor load our files.
    webkit_security_manager_register_uri_scheme_as_display_isolated(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    if (automation_) {
        webkit_web_context_set_automation_allowed(web_context_, TRUE);
        g_signal_connect(web_context_, "automation-started", G_CALLBACK(automation_started), this);
    }
}

std::vector<std::string> AppImpl::page_scripts_for(const std::string& label) const {
    std::vector<std::string> scripts;
    // Json::dump turns each value into a quoted and escaped literal, so a label such as a"b
    // arrives in the script as "a\"b" and cannot break it. The key goes in first: a label that
    // happens to contain the key's placeholder is then left as it is.
    std::string bridge = tabulexa::text::replace_all(page::kBridgeScript, "__TABULEXA_KEY__", Json(key_).dump());
    scripts.push_back(tabulexa::text::replace_all(std::move(bridge), "__TABULEXA_LABEL__", Json(label).dump()));
    // The bridge comes first and the added scripts follow in the order they were added.
    scripts.insert(scripts.end(), extra_scripts_.begin(), extra_scripts_.end());
    return scripts;
}

std::vector<std::shared_ptr<Window>> AppImpl::windows() const {
    std::lock_guard lock(windows_mutex_);
    // A snapshot: the caller can walk it without the lock, and its pointers keep the windows'
    // objects alive even if one is closed meanwhile.
    return {windows_.begin(), windows_.end()};
}

std::shared_ptr<Window> AppImpl::window(const std::string& label) const {
    std::lock_guard lock(windows_mutex_);
    for (const auto& window : windows_)
        if (window->label() == label) return window;
    return nullptr;
}

tabulexa::Result<std::shared_ptr<Window>> AppImpl::create_window(const WindowConfig& config,
                                                                  const WindowOptions& options) {
    // This check also guards the label test below. The lookup and the insertion take the mutex
    // separately, and only because creation stays on one thread can no second window with the same
    // label get in between.
    if (!on_main_thread()) return tabulexa::fail("windows can only be created on the main thread");
    if (config.label.empty()) return tabulexa::fail("a window label must not be empty");
    if (window(config.label)) return tabulexa::fail("a window with the label " + config.label + " already exists");
    auto window = std::make_shared<WindowImpl>(*this, config.label, options.bridge);
    {
        // Listed before create runs, so that window(label) already finds it during creation and in
        // the hooks.
        std::lock_guard lock(windows_mutex_);
        windows_.push_back(window);
    }
    window->create(config);
    // The hooks are copied because a hook may register another one, which would invalidate the
    // iteration. One added that way is first called for the next window.
    for (const auto& hook : std::vector(created_hooks_)) hook(window);
    return std::shared_ptr<Window>(window);
}

void AppImpl::window_destroyed(const std::string& label) {
    // Keeps the window alive past its removal from the list, since this can be called from within
    // the window's own signal handling.
    std::shared_ptr<WindowImpl> gone;
    bool none_left;
    {
        std::lock_guard lock(windows_mutex_);
        for (auto it = windows_.begin(); it != windows_.end(); ++it) {
            if ((*it)->label() == label) {
                gone = *it;
                windows_.erase(it);
                break;
            }
        }
        none_left = windows_.empty();
    }
    // Called after the lock is released, so a hook may itself call windows() or window(). The
    // closed window is no longer among them.
    for (const auto& hook : std::vector(destroyed_hooks_)) hook(label);
    // Closing the last window ends the application. An unknown label leaves `gone` empty and does
    // not, and a status set by an earlier exit call stays.
    if (none_left && gone) exit(0);
    if (gone) post_main([gone] {});  // released after the signal emission ends
}

void AppImpl::on_window_created(std::function<void(const std::shared_ptr<Window>&)> fn) {
    created_hooks_.push_back(std::move(fn));
}

void AppImpl::on_window_destroyed(std::function<void(const std::string& label)> fn) {
    destroyed_hooks_.push_back(std::move(fn));
}

void AppImpl::add_page_script(std::string script) {
    // The stored copy serves windows created later, and the loop below reaches those already open.
    extra_scripts_.push_back(script);
    std::lock_guard lock(windows_mutex_);
    for (const auto& window : windows_) window->add_script(script);
}

void AppImpl::run_on_main(std::function<void()> fn) { post_main(std::move(fn)); }

void AppImpl::spawn(std::function<void()> fn) { network_workers_.submit(std::move(fn)); }

// Uses its own group of workers, apart from the one behind spawn. The destructor closes and waits
// for both.
void AppImpl::spawn_database(std::function<void()> fn) { database_workers_.submit(std::move(fn)); }

void AppImpl::exit(int code) {
    // The first call decides the status: after exit(101), the exit(0) that follows from the last
    // window closing changes nothing.
    if (exit_requested_.exchange(true)) return;
    exit_code_ = code;
    // Posted, so a caller on another thread does not touch the loop itself. A call made before the
    // loop runs is seen by run_application through exit_requested().
    post_main([this] {
        if (loop_) g_main_loop_quit(loop_);
    });
}

void AppImpl::restart() {
    // Set before exit, so that it is in place by the time the loop ends and run_application reads
    // it.
    restart_ = true;
    exit(0);
}

namespace {

// Runs the exit hooks of the first `count` groups, the ones whose init ran.
void run_exit_hooks(AppImpl& app, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        Plugin& plugin = app.groups()[i];
        if (!plugin.on_exit) continue;
        // A failing hook is reported and the remaining ones still run. They run in the order of
        // the inits, not in reverse.
        try {
            plugin.on_exit(app);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "tabulexa: exit hook of %s failed: %s\n", plugin.name.c_str(), e.what());
        }
    }
}

// Runs each group's init in order, stopping early when one asks to exit (a second start that
// handed over); `initialised` counts those that ran. Fails when one failed (what a library throws
// in an init fails it the same way).
tabulexa::Outcome init_groups(AppImpl& app, std::size_t& initialised) {
    initialised = 0;
    for (Plugin& plugin : app.groups()) {
        std::string failure;
        try {
            if (plugin.init) {
                auto done = plugin.init(app);
                if (!done) failure = done.error().message;
            }
        } catch (const std::exception& e) {
            failure = e.what();
        }
        if (!failure.empty()) return tabulexa::fail("plugin " + plugin.name + " failed to initialize: " + failure);
        // Counted before the exit check, so a group that asked to exit in its own init still gets
        // its exit hook. If the second of three groups fails instead, the count is 1 and only the
        // first gets it.
        ++initialised;
        if (app.exit_requested()) break;
    }
    return tabulexa::Unit{};
}

// SIGTERM, SIGINT and SIGHUP end the loop in order (exit hooks run), with status 128 + signal.
// Removes its sources when it goes.
class StopOnSignals {
public:
    explicit StopOnSignals(AppImpl& app) {
        static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
        for (int sig : kSignals) {
            // GLib calls this from the main loop and not inside the signal handler, so exit may
            // lock and allocate. The status follows the shell's convention: SIGTERM is 15, which
            // gives 143.
            sources_.push_back(g_unix_signal_add_full(
                G_PRIORITY_HIGH, sig,
                [](gpointer data) -> gboolean {
                    auto* stop = static_cast<Stop*>(data);
                    stop->app->exit(stop->code);
                    // Keeps the source in place, so the ids in sources_ remain valid until the
                    // destructor removes them. Removing a source also frees its Stop.
                    return G_SOURCE_CONTINUE;
                },
                new Stop{&app, 128 + sig}, [](gpointer data) { delete static_cast<Stop*>(data); }));
        }
    }
    ~StopOnSignals() {
        for (guint source : sources_) g_source_remove(source);
    }
    // A copy would remove the same sources a second time.
    StopOnSignals(const StopOnSignals&) = delete;
    StopOnSignals& operator=(const StopOnSignals&) = delete;

private:
    struct Stop {
        AppImpl* app;
        int code;
    };
    std::vector<guint> sources_;
};

// The configured windows that open at start, then the set-up hook; a failure of either ends
// the application with status 101.
void open_windows_and_set_up(AppImpl& app, const std::vector<WindowConfig>& configured,
                             const std::function<tabulexa::Outcome(App&)>& setup) {
    // The windows come first, so the set-up hook can look them up by label. The first failure
    // skips everything after it, the hook included.
    auto set_up = [&]() -> tabulexa::Outcome {
        for (const WindowConfig& config : configured) {
            if (!config.create) continue;
            auto created = app.create_window(config, WindowOptions{});
            if (!created) return tabulexa::fail("cannot create the window " + config.label + ": " + created.error().message);
        }
        return setup ? setup(app) : tabulexa::Outcome(tabulexa::Unit{});
    };
    std::string failure;
    try {
        auto done = set_up();
        if (!done) failure = done.error().message;
    } catch (const std::exception& e) {
        failure = e.what();  // what a library throws (std::bad_alloc, ...)
    }
    if (!failure.empty()) {
        std::fprintf(stderr, "failed to setup app: %s\n", failure.c_str());
        // Only asks for the end: the loop quits, the exit hooks run, and 101 becomes the status
        // unless an earlier exit call has set one.
        app.exit(101);
    }
}

}  // namespace

tabulexa::Result<RunOutcome> run_application(Context context, std::vector<Plugin> plugins,
                                             std::function<tabulexa::Outcome(App&)> setup, InvokeHandler invoke,
                                             const RunOptions& options) {
    // Has to come before anything that asks on_main_thread, as create_window does.
    set_main_thread();
    if (!gtk_init_check(nullptr, nullptr)) return tabulexa::fail("cannot initialise GTK: no display");
    // The built-in groups stand before the program's plugins, so their inits and exit hooks run
    // first.
    std::vector<Plugin> groups{window_commands(), webview_commands(), event_commands(), app_commands(),
                               path_commands()};
    for (auto& plugin : plugins) groups.push_back(std::move(plugin));
    // Copied now because context is moved into the AppImpl below.
    const std::vector<WindowConfig> configured = context.windows;

    auto app = std::make_unique<AppImpl>(std::move(context), std::move(groups), std::move(invoke), options);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    app->attach_loop(loop);
    std::size_t initialised = 0;
    if (auto started = init_groups(*app, initialised); !started) {
        // Only the groups whose init succeeded are wound down. The application goes before the
        // loop, to which it holds a plain pointer.
        run_exit_hooks(*app, initialised);
        app.reset();
        g_main_loop_unref(loop);
        return started.error();
    }
    // When an init asked to exit, the loop never starts and no configured window opens, but the
    // exit hooks below still run.
    if (!app->exit_requested()) {
        StopOnSignals signals(*app);
        // Posted so that windows and set-up run inside the loop, where a failure can end it by way
        // of exit. The references stay valid because the loop runs within this block.
        post_main([&] { open_windows_and_set_up(*app, configured, setup); });
        g_main_loop_run(loop);
    }
    run_exit_hooks(*app, initialised);
    // Read before the reset, which destroys the object holding both values.
    const RunOutcome result{app->exit_code(), app->restart_requested()};
    app.reset();
    g_main_loop_unref(loop);
    return result;
}

}  // namespace shell::core

namespace shell {

// Plugins are initialised in the order of these calls. run moves them and the hooks out of the
// builder, so a builder serves for one run.
Builder& Builder::plugin(Plugin p) {
    plugins_.push_back(std::move(p));
    return *this;
}

Builder& Builder::setup(std::function<tabulexa::Outcome(App&)> hook) {
    setup_ = std::move(hook);
    return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
    invoke_ = std::move(handler);
    return *this;
}

Builder& Builder::allow_automation(bool allowed) {
    automation_ = allowed;
    return *this;
}

Builder& Builder::on_page_load(std::function<void(App&, const std::string&, const std::string&)> fn) {
    page_load_ = std::move(fn);
    return *this;
}

namespace {

// Children that exist before this program image started any are helpers of the image that
// re-executed itself into this one; nobody else can reap them, so a thread waits for them.
void reap_inherited_children() {
    std::vector<pid_t> children;
    if (GDir* tasks = g_dir_open("/proc/self/task", 0, nullptr)) {
        while (const char* task = g_dir_read_name(tasks)) {
            gchar* path = g_strdup_printf("/proc/self/task/%s/children", task);
            gchar* text = nullptr;
            if (g_file_get_contents(path, &text, nullptr, nullptr)) {
                for (char* p = text; *p;) {
                    char* end = nullptr;
                    long pid = std::strtol(p, &end, 10);
                    // The file lists ids separated by spaces, such as "4312 4313 ". After the last
                    // one strtol finds no digits and leaves end at p, which ends the loop.
                    if (end == p) break;
                    if (pid > 0) children.push_back(static_cast<pid_t>(pid));
                    p = end;
                }
            }
            g_free(text);
            g_free(path);
        }
        g_dir_close(tasks);
    }
    if (children.empty()) return;
    std::thread([children] {
        // Waits for the listed ids one by one instead of for any child, so children started later
        // are left alone. The thread is detached because a helper may live as long as the
        // application.
        for (pid_t pid : children) waitpid(pid, nullptr, 0);
    }).detach();
}

}  // namespace

// Returns only when the application could not start. After a completed run the process is either
// replaced by execv or ended by _exit.
tabulexa::Error Builder::run(Context context) {
    reap_inherited_children();
    // The program's path as started: an update may replace that file while we run, and the
    // restart must start the new one (/proc/self/exe keeps naming the replaced image).
    std::string program_path;
    if (gchar* link = g_file_read_link("/proc/self/exe", nullptr)) {
        program_path = link;
        g_free(link);
    }
    core::RunOptions options;
    options.automation = automation_;
    options.page_loaded = std::move(page_load_);
    auto ran = core::run_application(std::move(context), std::move(plugins_), std::move(setup_), std::move(invoke_),
                                     options);
    if (!ran) return ran.error();
    const core::RunOutcome result = ran.value();
    // Neither execv nor _exit writes out stdio buffers, so pending output would be lost without
    // this.
    std::fflush(nullptr);
    if (result.restart) {
        std::vector<char> cmdline;
        if (FILE* f = std::fopen("/proc/self/cmdline", "rb")) {
            char buffer[4096];
            std::size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) cmdline.insert(cmdline.end(), buffer, buffer + n);
            std::fclose(f);
        }
        std::vector<char*> argv;
        // The arguments are stored one after another, each ended by a zero byte: "app\0--x\0"
        // gives pointers to offsets 0 and 4. They point into cmdline, which must not change from
        // here on.
        for (std::size_t i = 0; i < cmdline.size(); i += std::strlen(&cmdline[i]) + 1) argv.push_back(&cmdline[i]);
        argv.push_back(nullptr);
        // The closing null counts as one entry, so a size of 1 means that no arguments could be
        // read. execv returns only on failure, and the process then ends with the status of the
        // run.
        if (argv.size() > 1) execv(program_path.empty() ? "/proc/self/exe" : program_path.c_str(), argv.data());
        std::fprintf(stderr, "tabulexa: restart failed: %s\n", std::strerror(errno));
    }
    // Skips static destructors and atexit handlers, which could otherwise run while a detached or
    // unfinished worker thread still uses their objects.
    _exit(result.status);
}

}  // namespace shell
