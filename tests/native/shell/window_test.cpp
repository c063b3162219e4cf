// The shell with real GTK windows and WebKit pages: app origin, page API, IPC, outside pages.
#include <filesystem>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "app_impl.hpp"
#include "page_support.hpp"
#include "shell/acl.hpp"

using shell::Json;

namespace {

// Looked up by exact path. main.js imports dep.js, so window.moduleAnswer becomes 42 only when
// both files arrive from our origin and run as modules. The escaped bytes in the heading are a
// Greek word in UTF-8, so a wrong text encoding would show.
const std::map<std::string, std::pair<std::string, std::string>> kFiles = {
    {"/index.html",
     {"text/html",
      "<!doctype html><html><head><meta charset=utf-8><title>Shell test page</title>"
      "<script type=module crossorigin src=\"/assets/main.js\"></script></head><body>"
      "<h1 id=greeting>\xce\x9a\xce\xb1\xce\xbb\xce\xb7\xce\xbc\xce\xad\xcf\x81\xce\xb1</h1></body></html>"}},
    {"/assets/main.js", {"text/javascript", "import { answer } from './dep.js'; window.moduleAnswer = answer;"}},
    {"/assets/dep.js", {"text/javascript", "export const answer = 42;"}},
    {"/data.json", {"application/json", "{\"rows\":[1,2,3]}"}},
};

// A real clip of the front end, for media played from our origin.
const std::vector<std::uint8_t>& clip() {
    // Read once and then shared, so the bytes served and the bytes the range test compares with
    // are the same. A missing file leaves the vector empty, which that test checks first.
    static const std::vector<std::uint8_t> bytes = [] {
        std::ifstream in(TABULEXA_SOURCE_DIR "/frontend/public/video/accounting1.mp4", std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    return bytes;
}

shell::AssetResponse serve(std::string_view path) {
    if (path == "/video/clip.mp4") return shell::AssetResponse{200, "video/mp4", clip(), {}};
    auto it = kFiles.find(std::string(path));
    // A path without a file gets the index page, so page routes such as /customer/8 load as the
    // application itself.
    if (it == kFiles.end()) it = kFiles.find("/index.html");
    shell::AssetResponse response;
    response.mime_type = it->second.first;
    response.body.assign(it->second.second.begin(), it->second.second.end());
    return response;
}

// Grants a single command, and only to local calls from the main window. Any other plugin command
// fails at the permission check, whether or not it exists.
class MainOnly : public shell::PermissionAuthority {
public:
    shell::ResolvedAccess lookup_access(std::string_view key, std::string_view label,
                                        const shell::CallOrigin& origin) const override {
        shell::ResolvedAccess access;
        access.allowed = key == "plugin:demo|echo" && label == "main" && origin.is_local();
        return access;
    }
};

shell::Context test_context() {
    shell::Context context;
    context.product_name = "Shell test";
    // Also names the data directory that the first window test looks for after its run.
    context.identifier = "gr.velquor.tabulexa";
    shell::WindowConfig main;
    main.label = "main";
    main.title = "Shell test window";
    main.width = 1280;
    main.height = 720;
    main.min_width = 1280;
    main.min_height = 720;
    main.maximized = true;
    main.decorations = false;
    context.windows.push_back(main);
    shell::WindowConfig hidden = main;
    // Differs from the main window only in its label and the create flag, so a window count of one
    // shows that the flag was obeyed.
    hidden.label = "not-created";
    hidden.create = false;
    context.windows.push_back(hidden);
    context.authority = std::make_shared<MainOnly>();
    context.serve_asset = serve;
    return context;
}

shell::Plugin demo_plugin() {
    shell::Plugin plugin;
    plugin.name = "demo";
    plugin.init = [](shell::App& app) -> tabulexa::Outcome {
        // Records whether the page API was there when this script ran. If it were not, reading
        // `invoke` would throw and addedScript would stay unset.
        app.add_page_script("window.addedScript = typeof window.__TABULEXA__.invoke;");
        return tabulexa::Unit{};
    };
    plugin.commands["echo"] = [](shell::App&, const shell::Invocation& inv, shell::Reply reply) {
        reply.resolve(Json{{"label", inv.window_label}, {"payload", *inv.json()}});
    };
    return plugin;
}

// Returns true for the names it knows, whether or not it has answered yet. False leaves the call
// to be rejected as not found.
bool own_commands(shell::App& app, const shell::Invocation& inv, shell::Reply reply) {
    if (inv.command == "whoami") {
        reply.resolve(Json{{"label", inv.window_label}, {"local", inv.origin.is_local()}, {"url", inv.origin.url}});
    } else if (inv.command == "bytes") {
        // Bytes go back as a JSON array of numbers. The text "not bytes" would show that the
        // payload had been sent as JSON.
        reply.resolve(inv.is_bytes() ? Json(std::get<shell::Bytes>(inv.payload)) : Json("not bytes"));
    } else if (inv.command == "later") {
        // The lambda takes its own copy of the Reply. This function's copy is gone once it
        // returns, and without the worker's copy the call would be rejected as unanswered before
        // the 30 ms are over.
        app.spawn([reply] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            reply.resolve(Json("from a worker"));
        });
    } else if (inv.command == "fails") {
        throw std::runtime_error("the body failed");
    } else if (inv.command == "forgets") {
        // no reply at all
    } else {
        return false;
    }
    return true;
}

}  // namespace

// Runs `scenario` in the set-up hook of a real application; returns the loop's exit status.
int run_with(const std::function<void(shell::App&)>& scenario, std::vector<shell::Plugin> plugins = {}) {
    auto result = shell::core::run_application(
        test_context(), std::move(plugins),
        [scenario](shell::App& app) -> tabulexa::Outcome {
            // The scenario is copied into both closures, so it does not depend on the hook's own
            // variables still being there when the task runs.
            app.run_on_main([&app, scenario] {
                try {
                    scenario(app);
                } catch (const std::exception& e) {
                    // An exception becomes a test failure here so that the exit call below is
                    // still reached. Without it the loop would go on with nothing to end it.
                    ADD_FAILURE() << e.what();
                }
                // Also reached when an ASSERT fails, as that only returns from the scenario. The 7
                // sets this ending apart from the 0 of a loop that ends because its last window
                // closed.
                app.exit(7);
            });
            return tabulexa::Unit{};
        },
        own_commands, shell::core::RunOptions{});
    if (!result) {
        ADD_FAILURE() << result.error().message;
        // No loop status exists when the application could not start, and -1 cannot be mistaken
        // for the 7 that the scenarios end with.
        return -1;
    }
    return result->status;
}

// Gives null when no window has the label.
WebKitWebView* view_of(shell::App& app, const std::string& label) {
    auto window = app.window(label);
    return window ? static_cast<WebKitWebView*>(window->native_web_view()) : nullptr;
}

TEST(ShellWindow, MainWindowServesOurOriginToTheRealPage) {
    int status = run_with([](shell::App& app) {
        ASSERT_EQ(app.windows().size(), 1u);  // "not-created" has create off
        auto main = app.window("main");
        ASSERT_TRUE(main);
        GtkWindow* window = GTK_WINDOW(main->native_window());
        EXPECT_STREQ(gtk_window_get_title(window), "Shell test window");
        EXPECT_FALSE(gtk_window_get_decorated(window));
        EXPECT_TRUE(gtk_window_get_resizable(window));

        WebKitWebView* view = view_of(app, "main");
        ASSERT_TRUE(wait_loaded(view, "tabulexa://localhost/index.html"));
        // The script waits for the load event only while moduleAnswer is unset: once the module
        // has run, the event may be past and the listener would never fire. pushState then changes
        // the path without loading anything, and the stored item is what the second window reads
        // later.
        Json page = page_eval(view, R"(
            await new Promise(r => (window.moduleAnswer ? r() : window.addEventListener('load', r)));
            const data = await (await fetch('/data.json')).json();
            history.pushState({}, '', '/customer/7?tab=ratios');
            localStorage.setItem('shared-key', 'from main');
            return { title: document.title, greeting: document.getElementById('greeting').textContent,
                     module: window.moduleAnswer, data, path: location.pathname + location.search,
                     origin: location.origin, label: window.__TABULEXA__.metadata.currentWindow.label,
                     added: window.addedScript };
        )");
        EXPECT_EQ(page["title"], "Shell test page");
        EXPECT_EQ(page["greeting"], "Καλημέρα");
        EXPECT_EQ(page["module"], 42);
        EXPECT_EQ(page["data"], Json({{"rows", {1, 2, 3}}}));
        EXPECT_EQ(page["path"], "/customer/7?tab=ratios");
        // Pages of a custom scheme can end up with an opaque origin, reported as "null". A real
        // one is needed for local storage and for fetching by path as this page does.
        EXPECT_EQ(page["origin"], "tabulexa://localhost");
        EXPECT_EQ(page["label"], "main");
        EXPECT_EQ(page["added"], "function");  // scripts added by plugins run after the page API exists

        // A second window shares the web context, so local storage is shared.
        shell::WindowConfig second;
        second.label = "window-1";
        second.title = "Second";
        // Only a path, so the window must complete it with our origin. No file has this name, and
        // the index page is served in its place.
        second.url = "/customer/8";
        auto created = app.create_window(second, {});
        ASSERT_TRUE(created) << created.error().message;
        // Labels are unique among open windows. A second use is refused with an error, and the
        // existing window keeps the label, as the lookup below relies on.
        auto again = app.create_window(second, {});
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error().message, "a window with the label window-1 already exists");
        WebKitWebView* other = view_of(app, "window-1");
        ASSERT_TRUE(wait_loaded(other, "tabulexa://localhost/customer/8"));
        Json seen = page_eval(other, R"(return { value: localStorage.getItem('shared-key'),
            label: window.__TABULEXA__.metadata.currentWindow.label, title: document.title };)");
        EXPECT_EQ(seen, Json({{"value", "from main"}, {"label", "window-1"}, {"title", "Shell test page"}}));
    }, {demo_plugin()});
    EXPECT_EQ(status, 7);
    // The data directory lies under the XDG_DATA_HOME that main() sets, and it is still there
    // after the application has ended.
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(g_get_user_data_dir()) / "gr.velquor.tabulexa"));
}

TEST(ShellWindow, RangeRequestsOfOurOriginGetTheirPart) {
    const std::vector<std::uint8_t>& bytes = clip();
    const std::size_t size = bytes.size();
    // Stops early when the clip is missing or tiny. The ranges below read up to offset 103 and
    // count back from the end, so they need a file of some length.
    ASSERT_GT(size, 1000u);
    run_with([&](shell::App& app) {
        WebKitWebView* view = view_of(app, "main");
        ASSERT_TRUE(wait_loaded(view, "tabulexa://localhost/index.html"));
        const std::string total = std::to_string(size);
        // Each request reports the status, two headers, the body's length and its first four
        // bytes. The C++ side splices the file size into one range, "bytes=<size>-", which starts
        // one past the last byte and so cannot be met.
        Json parts = page_eval(view, R"(
            const ask = async (range) => {
              const r = await fetch('/video/clip.mp4', range ? { headers: { Range: range } } : {});
              const body = new Uint8Array(await r.arrayBuffer());
              return [r.status, r.headers.get('content-range'), r.headers.get('accept-ranges'), body.length,
                      Array.from(body.slice(0, 4))];
            };
            const out = [];
            for (const range of [null, 'bytes=0-9', 'bytes=4-7', 'bytes=-4', 'bytes=100-', 'bytes=)" + total +
                                                                           R"(-', 'bytes=0-1,4-5'])
              out.push(await ask(range));
            return out;
        )");
        // Reads four bytes from `at` without a bounds check, so `at` may be at most size - 4.
        auto first4 = [&](std::size_t at) {
            return Json::array({bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]});
        };
        // Both ends of a range are inclusive, so 0-9 is 10 bytes and "-4" runs from size - 4 to
        // size - 1. A nullptr stands for a header that is absent. The refused range gets a 416
        // with the total size and an empty body.
        const Json expected = Json::array({
            {200, nullptr, "bytes", size, first4(0)},
            {206, "bytes 0-9/" + total, "bytes", 10, first4(0)},
            {206, "bytes 4-7/" + total, "bytes", 4, first4(4)},
            {206, "bytes " + std::to_string(size - 4) + "-" + std::to_string(size - 1) + "/" + total, "bytes", 4,
             first4(size - 4)},
            {206, "bytes 100-" + std::to_string(size - 1) + "/" + total, "bytes", size - 100, first4(100)},
            {416, "bytes */" + total, "bytes", 0, Json::array()},
            {200, nullptr, "bytes", size, first4(0)},  // several ranges: the whole file
        });
        ASSERT_EQ(parts.size(), expected.size()) << parts.dump();
        // Compared one by one so that a failure names the request, in the order of the list in the
        // script.
        for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(parts[i], expected[i]) << i;
    });
}

TEST(ShellWindow, PageApiCallsReachTheirHandlersAndGetOneAnswer) {
    int status = run_with([](shell::App& app) {
        WebKitWebView* view = view_of(app, "main");
        ASSERT_TRUE(wait_loaded(view, "tabulexa://localhost/"));
        // settle() turns a rejection into an ordinary value, so a call that fails does not end the
        // script before the others have run. Assigning to api.invoke may throw or be ignored,
        // depending on strict mode, and either way the function must still be there afterwards.
        Json results = page_eval(view, R"(
            const api = window.__TABULEXA__;
            const settle = p => p.then(value => ({ ok: true, value }), error => ({ ok: false, error }));
            return {
              whoami: await settle(api.invoke('whoami')),
              echo: await settle(api.invoke('plugin:demo|echo', { m: new Map([['k', 1]]), b: new Uint8Array([7, 8]) })),
              center: await settle(api.invoke('plugin:demo|center')),
              bytes: await settle(api.invoke('bytes', new Uint8Array([0, 1, 255]))),
              buffer: await settle(api.invoke('bytes', new Uint8Array([9, 10]).buffer)),
              later: await settle(api.invoke('later')),
              fails: await settle(api.invoke('fails')),
              forgets: await settle(api.invoke('forgets')),
              unknown: await settle(api.invoke('Whoami')),
              frozen: (() => { try { api.invoke = null; } catch (e) {} return typeof api.invoke; })(),
            };
        )");
        EXPECT_EQ(results["whoami"], Json({{"ok", true}, {"value", {{"label", "main"}, {"local", true},
                                                                    {"url", "tabulexa://localhost/index.html"}}}}));
        // Inside an argument object a Map arrives as a JSON object and a Uint8Array as a list of
        // numbers.
        EXPECT_EQ(results["echo"],
                  Json({{"ok", true}, {"value", {{"label", "main"}, {"payload", {{"m", {{"k", 1}}}, {"b", {7, 8}}}}}}}));
        // The plugin has no such command, but the permission check comes first, so the page learns
        // only that it is not allowed.
        EXPECT_EQ(results["center"], Json({{"ok", false}, {"error", "Command plugin:demo|center not allowed by ACL"}}));
        // When the typed array or its buffer is the whole argument, it travels as bytes instead,
        // and the handler sees is_bytes().
        EXPECT_EQ(results["bytes"], Json({{"ok", true}, {"value", {0, 1, 255}}}));
        EXPECT_EQ(results["buffer"], Json({{"ok", true}, {"value", {9, 10}}}));
        // Answered from another thread after the handler had returned, yet the page's promise
        // still settles.
        EXPECT_EQ(results["later"], Json({{"ok", true}, {"value", "from a worker"}}));
        EXPECT_EQ(results["fails"], Json({{"ok", false}, {"error", "the body failed"}}));
        EXPECT_EQ(results["forgets"], Json({{"ok", false}, {"error", "the command produced no reply"}}));
        EXPECT_EQ(results["unknown"], Json({{"ok", false}, {"error", "Command Whoami not found"}}));
        EXPECT_EQ(results["frozen"], "function");

        // Native-to-page callbacks registered with transformCallback.
        Json id = page_eval(view, R"(window.got = [];
            window.onceId = window.__TABULEXA__.transformCallback(p => window.got.push(['once', p]), true);
            return window.__TABULEXA__.transformCallback(p => window.got.push(['keep', p]));)");
        auto main = app.window("main");
        Json once = page_eval(view, "return window.onceId;");
        // Both callbacks are called twice. The one registered with `true` is dropped after its
        // first call, so the page collects three entries: once with 0, then keep with 0 and with
        // 1.
        for (int i = 0; i < 2; ++i) {
            main->call_page_callback(once.get<std::uint64_t>(), Json{{"n", i}});
            main->call_page_callback(id.get<std::uint64_t>(), Json{{"n", i}});
        }
        // Also shows that the call may come from a thread other than the main one.
        std::thread([main] { main->call_page_callback(999999999, Json(1)); }).join();  // unknown id: ignored
        // The calls reach the page asynchronously, so the list is polled until it has three
        // entries instead of being read at once.
        ASSERT_TRUE(wait_until([&] { return page_eval(view, "return window.got.length;") == 3; }, 5));
        EXPECT_EQ(page_eval(view, "return window.got;"),
                  Json::parse(R"([["once",{"n":0}],["keep",{"n":0}],["keep",{"n":1}]])"));
    }, {demo_plugin()});
    EXPECT_EQ(status, 7);
}

TEST(ShellWindow, OutsidePagesGetNoPageApiAndAreTreatedAsRemote) {
    // The page tests itself: if the message channel exists it sends `whoami` without a key,
    // otherwise it notes "no handler". Inside a frame it posts the result to its parent, and at
    // top level the result stays in window.probe for the test to read.
    LoopbackPage outside(
        "<!doctype html><html><head><title>Outside</title></head><body>outside"
        "<script>window.probe = (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tabulexa)"
        " ? window.webkit.messageHandlers.tabulexa.postMessage(JSON.stringify({cmd:'whoami',body:{}})).then(t => JSON.parse(t))"
        " : Promise.resolve('no handler');"
        "if (window.parent !== window) window.probe.then(r => window.parent.postMessage(JSON.stringify(r), '*'));"
        "</script></body></html>");
    int status = run_with([&](shell::App& app) {
        WebKitWebView* view = view_of(app, "main");
        ASSERT_TRUE(wait_loaded(view, "tabulexa://localhost/"));

        // An outside frame inside our page cannot borrow the page's origin.
        Json framed = page_eval(view, "return await new Promise(resolve => {"
                                      "  window.addEventListener('message', e => resolve(JSON.parse(e.data)));"
                                      "  const f = document.createElement('iframe'); f.src = '" + outside.url("/frame") + "';"
                                      "  document.body.appendChild(f);"
                                      "  setTimeout(() => resolve('no answer'), 8000); });");
        // Two outcomes are accepted: the frame reaches the channel but its call counts as remote,
        // or it has no channel at all. The "no answer" of the 8 second timeout fits neither and
        // fails the test.
        if (framed.is_object()) {
            EXPECT_EQ(framed["ok"], true);
            EXPECT_EQ(framed["value"]["local"], false);
        } else {
            EXPECT_TRUE(framed == "no handler") << framed;
        }

        // The same window navigated to an outside page.
        webkit_web_view_load_uri(view, outside.url().c_str());
        ASSERT_TRUE(wait_loaded(view, outside.url()));
        // Tries both directions from an outside page: sending commands straight over the message
        // channel with a made-up key, and reading or embedding files of our origin by fetch,
        // script and frame.
        Json remote = page_eval(view, R"(
            const handler = window.webkit.messageHandlers.tabulexa;
            const call = async (cmd, key) => JSON.parse(await handler.postMessage(JSON.stringify({ cmd, key, body: {} })));
            let ours;
            try { await fetch('tabulexa://localhost/index.html'); ours = 'read'; } catch (e) { ours = 'refused'; }
            const embed = (tag) => new Promise(resolve => {
              const e = document.createElement(tag);
              e.onload = () => resolve('loaded'); e.onerror = () => resolve('refused');
              e.src = 'tabulexa://localhost/assets/main.js'; document.body.appendChild(e);
              setTimeout(() => resolve('no answer'), 5000);
            });
            return { api: typeof window.__TABULEXA__, probe: await window.probe,
                     echo: await call('plugin:demo|echo', 'guessed'), ours,
                     script: await embed('script'), frame: await embed('iframe') };
        )");
        EXPECT_EQ(remote["api"], "undefined");
        // The program's own command still answers an outside page, since its handler decides for
        // itself. What it is told is that the call is not local, together with the page's real
        // address.
        EXPECT_EQ(remote["probe"]["value"]["local"], false);
        EXPECT_EQ(remote["probe"]["value"]["url"], outside.url());
        // The window's label is still "main", so the refusal comes from the origin alone.
        EXPECT_EQ(remote["echo"], Json({{"ok", false}, {"error", "Command plugin:demo|echo not allowed by ACL"}}));
        EXPECT_EQ(remote["ours"], "refused");
        EXPECT_EQ(remote["script"], "refused");  // outside pages cannot load our files
        // A blocked frame may report an error or fire no event at all, so "refused" and the
        // timeout's "no answer" both pass.
        EXPECT_NE(remote["frame"], "loaded") << remote["frame"];

        // A window opened without the bridge has neither the page API nor the message channel.
        shell::WindowConfig site;
        site.label = "knowledge-base-window";
        site.url = outside.url("/kb");
        auto created = app.create_window(site, shell::WindowOptions{.bridge = false});
        ASSERT_TRUE(created) << created.error().message;
        WebKitWebView* kb = view_of(app, "knowledge-base-window");
        ASSERT_TRUE(wait_loaded(kb, outside.url("/kb")));
        // The same outside page found a message channel in the main window, so it is the bridge
        // option, not the address, that removes it here.
        EXPECT_EQ(page_eval(kb, "return [typeof window.__TABULEXA__, await window.probe];"),
                  Json::array({"undefined", "no handler"}));
    }, {demo_plugin()});
    EXPECT_EQ(status, 7);
}

TEST(ShellWindow, ClosingTheLastWindowEndsTheLoopAndRunsExitHooks) {
    // Filled by the hooks below through references, in the order they run. It is declared before
    // the plugin and the application so that it outlives both.
    std::vector<std::string> events;
    shell::Plugin watcher;
    watcher.name = "watcher";
    watcher.init = [&](shell::App& app) -> tabulexa::Outcome {
        events.push_back("init");
        app.on_window_destroyed([&](const std::string& label) { events.push_back("destroyed " + label); });
        return tabulexa::Unit{};
    };
    watcher.on_exit = [&](shell::App&) { events.push_back("exit"); };
    auto result = shell::core::run_application(
        test_context(), {watcher},
        [&](shell::App& app) -> tabulexa::Outcome {
            events.push_back("setup with " + std::to_string(app.windows().size()) + " window");
            // Destroys the GTK widget directly instead of calling exit, so the loop has to notice
            // by itself that no window is left.
            app.run_on_main([&app] { gtk_widget_destroy(GTK_WIDGET(app.window("main")->native_window())); });
            return tabulexa::Unit{};
        },
        nullptr, {});
    ASSERT_TRUE(result) << result.error().message;
    // Nobody asked for an exit status, so the loop's ending counts as a plain success.
    EXPECT_EQ(result->status, 0);
    // Fixes the life cycle: plugins start first, the configured window exists by the time of the
    // setup hook, and the exit hooks run after the last window has been destroyed.
    EXPECT_EQ(events, (std::vector<std::string>{"init", "setup with 1 window", "destroyed main", "exit"}));
}

TEST(ShellWindow, FailingPluginStopsTheBuildBeforeAnyWindow) {
    bool later_initialised = false;
    // Only the name and the init hook matter here, so the other two members are left empty.
    shell::Plugin failing{"failing", [](shell::App&) -> tabulexa::Outcome { return tabulexa::fail("no way"); }, {}, {}};
    shell::Plugin later{"later", [&](shell::App&) -> tabulexa::Outcome {
        later_initialised = true;
        return tabulexa::Unit{};
    }, {}, {}};
    bool setup_ran = false;
    auto result = shell::core::run_application(test_context(), {failing, later},
                                               [&](shell::App&) -> tabulexa::Outcome {
                                                   setup_ran = true;
                                                   return tabulexa::Unit{};
                                               },
                                               nullptr, {});
    ASSERT_FALSE(result);
    // The plugin's own error text is kept, with the plugin's name put before it.
    EXPECT_EQ(result.error().message, "plugin failing failed to initialize: no way");
    // Plugins start in the order given and the first failure ends the build, so neither the next
    // plugin nor the setup hook runs.
    EXPECT_FALSE(later_initialised);
    EXPECT_FALSE(setup_ran);
}

int main(int argc, char** argv) {
    // Private data directories, so the web context's persistent data stays in the test's tree.
    char base[] = "/tmp/shell-window-test-XXXXXX";
    // mkdtemp writes the chosen name over the X characters, which is why `base` is an array and
    // not a pointer to a literal.
    if (!mkdtemp(base)) return 2;
    // Must be set before anything asks GLib for the user directories, because GLib keeps the first
    // answer for the life of the process.
    setenv("XDG_DATA_HOME", (std::string(base) + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (std::string(base) + "/cache").c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    // The result is kept so that the temporary tree can be removed before returning, whether the
    // tests passed or failed.
    int rc = RUN_ALL_TESTS();
    std::filesystem::remove_all(base);
    return rc;
}
