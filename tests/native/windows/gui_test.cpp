// Real GTK/WebKitGTK windows under Xvfb with a window manager: the window, web-view and event
// commands as pages use them, real pointer input on the drag region, and the single-instance
// hand-over between real processes.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "host_process.hpp"

using namespace wintest;
namespace fs = std::filesystem;

namespace {

// Set by WindowManager::SetUp before the first test runs and removed in its TearDown. host_env
// builds its paths on it, so nothing may call host_env earlier, for example from a static
// initialiser: the prefix would be empty and the directories would land at the file system root.
std::string g_runtime;  // private runtime / data directories of this run

// Registered in main as a global environment, so one window manager serves the whole run. The
// tests depend on it for activation, minimising, maximising and pointer moves. If SetUp fails
// fatally, gtest skips the tests but still calls TearDown, which therefore has to cope with a
// half-finished start.
class WindowManager : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under tests/support/with-xvfb.sh";
        char tmpl[] = "/tmp/tabulexa-wintest-XXXXXX";
        // mkdtemp replaces the six X characters in place, which is why the template is a writable
        // array and not a string literal. The directory it makes is accessible to its owner only.
        g_runtime = ::mkdtemp(tmpl);
        fs::create_directories(TABULEXA_ARTIFACTS_DIR);
        // A window manager that ends while starting (it has failed to open a new screen on a busy
        // machine) is started again, twice at most.
        for (int attempt = 0; attempt < 3; ++attempt) {
            // The child becomes the window manager. If execlp returns at all it has failed, and
            // _exit then ends the child without running the exit handlers or flushing the stdio
            // buffers it inherited from the test process.
            pid_ = ::fork();
            if (pid_ == 0) {
                ::execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
                ::_exit(127);
            }
            // Up to 100 polls, 100 ms apart, give one attempt about ten seconds. The wait ends
            // early in two ways: the manager answers, or the child has ended.
            for (int i = 0; i < 100; ++i) {
                // Leaves SetUp with pid_ still set, so that TearDown can stop the manager.
                if (sh("wmctrl -m 2>/dev/null").find("Openbox") != std::string::npos) return;
                // waitpid returns the pid when the child has ended, and reaps it at the same
                // moment. The same call after the loop then yields -1 rather than 0, which is how
                // an ended child leads to another attempt.
                if (::waitpid(pid_, nullptr, WNOHANG) == pid_) break;
                std::this_thread::sleep_for(100ms);
            }
            // Zero means the child still runs. A second one beside it would not help, so the
            // attempts stop and the failure below is reported. pid_ keeps its value and TearDown
            // ends the process.
            if (::waitpid(pid_, nullptr, WNOHANG) == 0) break;  // running, but never answered
            // The child is already reaped and its number may be given to another process, so it
            // must not stay where TearDown would signal it.
            pid_ = -1;
            std::this_thread::sleep_for(500ms);
        }
        FAIL() << "the window manager did not start";
    }
    void TearDown() override {
        // The check matters: kill with a pid of -1 would send the signal to all processes this
        // user may signal.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        // With an error_code, remove_all reports a failure there instead of throwing out of the
        // teardown.
        std::error_code ec;
        fs::remove_all(g_runtime, ec);
    }

private:
    // Child process to stop in TearDown; -1 while there is none.
    pid_t pid_ = -1;
};

// Gives a test its own XDG directories below g_runtime/name. Processes started with the same map
// share a runtime directory and so meet as instances of one application, while tests with
// different names stay apart. The runtime directory must exist with mode 0700 before the start;
// the data, cache and config directories are only named here, not created.
std::map<std::string, std::string> host_env(const std::string& name, std::map<std::string, std::string> extra = {}) {
    std::string base = g_runtime + "/" + name;
    fs::create_directories(base + "/run");
    ::chmod((base + "/run").c_str(), 0700);
    std::map<std::string, std::string> env = {{"XDG_RUNTIME_DIR", base + "/run"},
                                              {"XDG_DATA_HOME", base + "/data"},
                                              {"XDG_CACHE_HOME", base + "/cache"},
                                              {"XDG_CONFIG_HOME", base + "/config"}};
    // Assignment through operator[] lets a caller's entry replace one of the defaults; insert
    // would keep the default.
    for (auto& [k, v] : extra) env[k] = v;
    return env;
}

// The name is placed inside single quotes in a shell command, so it must not contain a quote
// itself. Error output is dropped and the result is not looked at: a missing picture does not fail
// a test.
void screenshot(const std::string& name) {
    sh("import -window root '" + std::string(TABULEXA_ARTIFACTS_DIR) + "/" + name + ".png' 2>/dev/null");
}

// Tests call this before they use the event helpers of a page, since a window can exist before its
// page has loaded. A fatal failure returns from this helper only: the test is marked failed, but
// its next statement still runs.
void wait_ready(Process& host, const std::string& label) {
    ASSERT_TRUE(host.wait_true(label, "return typeof window.__TABULEXA__?.event?.emit === 'function'"))
        << label << " did not load a page with the page helpers";
}

// Keeps an array that is already there, so running it twice on a page loses no messages. The array
// belongs to the document and is gone after a reload.
const char* kSeenInit = "window.__seen = window.__seen || []; return true;";

// Messages recorded in window.__seen of a page.
Json seen(Process& host, const std::string& label) { return host.eval(label, "return window.__seen;"); }

// An empty list gives false. Predicates see all entries up to the first match, including ones of
// another shape such as {resized: ...}, and have to tolerate them.
bool has_message(const Json& list, const std::function<bool(const Json&)>& pred) {
    for (const auto& m : list)
        if (pred(m)) return true;
    return false;
}

// Reads the window manager's idea of the active window, independent of what the host reports. From
// "window id # 0x1a00007" the part after '#' is parsed in base 16, where stoull skips the space
// and accepts the 0x prefix, giving 27262983. Without a '#' the result is 0, which is no window's
// id.
Json active_window_xid() {
    std::string out = sh("xprop -root _NET_ACTIVE_WINDOW 2>/dev/null");
    auto hash = out.find('#');
    if (hash == std::string::npos) return 0;
    return std::stoull(out.substr(hash + 1), nullptr, 16);
}

}  // namespace

// --- windows and events ---------------------------------------------------------------------

TEST(WindowsGui, CreatesWindowOnClientRouteAndCarriesEventsWithStampedSender) {
    Process host(TABULEXA_GUI_HOST, host_env("events"));
    wait_ready(host, "main");
    host.eval("main", kSeenInit);
    // The listeners are registered before the window is created, so nothing sent later can be
    // missed. onResized is attached in the main page to the handle of window-1, so the sizes of
    // window-1 end up in main's __seen.
    ASSERT_EQ(host.eval("main",
                        "const T = window.__TABULEXA__;"
                        "await T.event.listen('categories-updated', m => __seen.push(m));"
                        "await T.event.listen('close-subwindow', m => __seen.push(m));"
                        "await T.event.listen('ping', m => __seen.push(m));"
                        "const h = T.window.create({label: 'window-1', url: '/customer/42', title: 'ΑΛΦΑ ΑΕ - Tabulexa',"
                        "  width: 800, height: 500, minWidth: 400, minHeight: 300, decorations: false,"
                        "  resizable: true, maximizable: true, minimizable: true, dragDropEnabled: true});"
                        "await h.created;"
                        "await h.onResized(s => __seen.push({resized: s}));"
                        "return true;"),
              Json(true));
    // The created promise was awaited in the main page; the scripts below run inside window-1 and
    // need its own page to be loaded.
    wait_ready(host, "window-1");
    // the client-side route was served the application page
    EXPECT_EQ(host.eval("window-1", "return [location.pathname, !!document.getElementById('bar')];"),
              Json::array({"/customer/42", true}));
    auto st = host.state("window-1");
    EXPECT_EQ(st["title"], "ΑΛΦΑ ΑΕ - Tabulexa");
    EXPECT_EQ(st["decorated"], false);

    // a page that claims to be "main" is stamped with its real label; its own listener hears it too
    host.eval("window-1", kSeenInit);
    // The emit comes after the listeners, because the page is expected to hear its own event. The
    // 'ping' listener stays registered for the emitTo check further down.
    host.eval("window-1",
              "const E = window.__TABULEXA__.event;"
              "await E.listen('categories-updated', m => __seen.push(m));"
              "await E.listen('ping', m => __seen.push(m));"
              "await E.emit('categories-updated', {label: 'main', data: [{id: 7, name: 'Πελάτες'}]});"
              "return true;");
    // Both the label inside the payload and the source must read window-1 although the page sent
    // 'main', while the data has to arrive unchanged. The event name is tested first and with a
    // default, because main's list may also hold {resized} entries that have neither an event nor
    // a payload.
    auto stamped = [](const Json& m) {
        return m.value("event", "") == "categories-updated" && m["payload"]["label"] == "window-1" &&
               m["payload"]["data"][0]["id"] == 7 && m["source"] == "window-1";
    };
    ASSERT_TRUE(host.wait_true("main", "return __seen.some(m => m.event === 'categories-updated');"));
    EXPECT_TRUE(has_message(seen(host, "main"), stamped)) << seen(host, "main").dump();
    ASSERT_TRUE(host.wait_true("window-1", "return __seen.some(m => m.event === 'categories-updated');"));
    EXPECT_TRUE(has_message(seen(host, "window-1"), stamped)) << seen(host, "window-1").dump();

    // "close-subwindow" names a slot: its label is delivered as sent
    host.eval("main", "await window.__TABULEXA__.event.emit('close-subwindow', {label: 'window-3'}); return true;");
    ASSERT_TRUE(host.wait_true("main", "return __seen.some(m => m.event === 'close-subwindow');"));
    // Compares the whole payload, so an added field would fail the check as well as a changed
    // label.
    EXPECT_TRUE(has_message(seen(host, "main"), [](const Json& m) {
        return m.value("event", "") == "close-subwindow" && m["payload"] == Json{{"label", "window-3"}};
    }));

    // emit_to reaches only the target window's listeners
    host.eval("main", "await window.__TABULEXA__.event.emitTo('window-1', 'ping', {n: 1}); return true;");
    ASSERT_TRUE(host.wait_true("window-1", "return __seen.some(m => m.event === 'ping');"));
    // An absence cannot be waited for. The arrival in window-1 is confirmed first, then main gets
    // another 300 ms in which a wrongly delivered copy would show up.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(has_message(seen(host, "main"), [](const Json& m) { return m.value("event", "") == "ping"; }));

    // maximise and restore each send "resize" with the new size; is_maximized follows
    host.eval("main", "await window.__TABULEXA__.window.get('window-1').toggleMaximize(); return true;");
    // The window starts 800 wide and the screen is 1920 wide, so a width above 1500 can only come
    // from maximising.
    ASSERT_TRUE(host.wait_true("main", "return __seen.some(m => m.resized && m.resized.width > 1500);"))
        << seen(host, "main").dump();
    EXPECT_EQ(host.eval("main", "return await window.__TABULEXA__.window.get('window-1').isMaximized();"), true);
    screenshot("window-1-maximized");
    // Emptying the list first keeps an earlier 800 x 500 report from satisfying the wait below.
    // The command is invoked by its raw name here, where the step before went through the window
    // handle.
    host.eval("main", "__seen.length = 0; await window.__TABULEXA__.invoke('plugin:window|toggle_maximize', {label: 'window-1'}); return true;");
    ASSERT_TRUE(host.wait_true("main", "return __seen.some(m => m.resized && m.resized.width === 800 && m.resized.height === 500);"))
        << seen(host, "main").dump();
    EXPECT_EQ(host.eval("main", "return await window.__TABULEXA__.invoke('plugin:window|is_maximized', {label: 'window-1'});"),
              false);
    EXPECT_EQ(host.eval("main", "return await window.__TABULEXA__.invoke('plugin:window|inner_size', {label: 'window-1'});"),
              (Json{{"width", 800}, {"height", 500}}));

    // the shell's own notifications cannot be forged, names are checked
    auto r = host.request("main", "return await window.__TABULEXA__.event.emit('tabulexa://destroyed', null);");
    EXPECT_EQ(r.first, false);
    EXPECT_NE(r.second.dump().find("event name reserved for the shell: tabulexa://destroyed"), std::string::npos);
    r = host.request("main", "return await window.__TABULEXA__.event.emit('bad name', null);");
    EXPECT_NE(r.second.dump().find("invalid event name: bad name"), std::string::npos);
    // The label "-" with "@quit" addresses the host instead of a page. Checking the exit status
    // afterwards makes a crash during shutdown fail the test too.
    host.eval("-", "@quit");
    EXPECT_EQ(host.wait_exit(10s), 0);
}

// Walks through the ways a window can go: a close that a handler holds, one that nobody holds, a
// destroy, a close after a reload, a window destroying itself, and finally the last window. Later
// steps rely on which windows the earlier ones left open.
TEST(WindowsGui, CloseRunsHandlersThatMayPreventItAndDestroyNotifiesHandles) {
    Process host(TABULEXA_GUI_HOST, host_env("close"));
    wait_ready(host, "main");
    host.eval("main",
              "window.__seen = []; const W = window.__TABULEXA__.window;"
              "for (const label of ['window-1', 'window-2', 'window-3']) {"
              "  const h = W.create({label, url: '/customer/' + label, title: label, width: 600, height: 400});"
              "  await h.created;"
              "  await h.onDestroyed(() => __seen.push('destroyed ' + label));"
              "  await h.listen('tabulexa://close-requested', () => __seen.push('close-requested ' + label));"
              "}"
              "return true;");
    // All three pages have to be loaded before the next loop installs close handlers in two of
    // them.
    for (const char* l : {"window-1", "window-2", "window-3"}) wait_ready(host, l);
    // window-1 and window-3 hold their close; window-2 does not
    for (const char* l : {"window-1", "window-3"})
        host.eval(l,
                  "window.__asked = 0; await window.__TABULEXA__.window.current().onCloseRequested(e => {"
                  "  window.__asked++; e.preventDefault(); }); return true;");

    // The close is asked for from another window's page, yet the handler has to run in window-1
    // itself; __asked, which lives in that page, shows that it did.
    host.eval("main", "await window.__TABULEXA__.window.get('window-1').close(); return true;");
    ASSERT_TRUE(host.wait_true("window-1", "return window.__asked === 1;"));
    // Time for a window that ignored preventDefault to disappear before its existence is checked.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(host.state("window-1")["exists"], true);
    EXPECT_EQ(host.eval("main", "return await window.__TABULEXA__.invoke('plugin:window|get_all_windows');"),
              Json::array({"main", "window-1", "window-2", "window-3"}));

    // the system frame's close button goes through the same request
    std::string xid = std::to_string(host.state("window-3")["xid"].get<std::uint64_t>());
    sh("wmctrl -i -c " + xid);
    ASSERT_TRUE(host.wait_true("window-3", "return window.__asked === 1;"));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(host.state("window-3")["exists"], true);

    // without a handler that prevents it, close destroys the window and its handles hear it
    host.eval("main", "await window.__TABULEXA__.window.get('window-2').close(); return true;");
    ASSERT_TRUE(host.wait_true("main", "return __seen.includes('destroyed window-2');")) << seen(host, "main").dump();
    // The request must have been recorded as well: close goes through the handlers even where
    // nothing holds it, unlike destroy below.
    EXPECT_TRUE(has_message(seen(host, "main"), [](const Json& m) { return m == "close-requested window-2"; }));
    EXPECT_EQ(host.state("window-2")["exists"], false);

    // destroy: no close request, the handles get the notification
    host.eval("main", "__seen.length = 0; await window.__TABULEXA__.window.get('window-1').destroy(); return true;");
    ASSERT_TRUE(host.wait_true("main", "return __seen.includes('destroyed window-1');"));
    // The list was emptied before the call, so equality with this single entry also shows that no
    // close request was sent.
    EXPECT_EQ(seen(host, "main"), Json::array({"destroyed window-1"}));
    EXPECT_EQ(host.state("window-1")["exists"], false);

    // a reloaded page leaves no handler behind that could hold the window open
    host.eval("window-3", "location.reload(); return true;");
    // The old page already has the helpers, so wait_ready could succeed before the reload takes
    // effect. Requiring __asked to be undefined as well proves that a new document is there.
    ASSERT_TRUE(host.wait_true("window-3", "return typeof window.__asked === 'undefined' && "
                                           "typeof window.__TABULEXA__?.event?.emit === 'function';"));
    host.eval("main", "await window.__TABULEXA__.window.get('window-3').close(); return true;");
    ASSERT_TRUE(host.wait_true("main", "return __seen.includes('destroyed window-3');")) << seen(host, "main").dump();

    // a window that closes itself from its own page
    host.eval("main", "const h = window.__TABULEXA__.window.create({label: 'window-4', title: 'four'});"
                      "await h.created; await h.onDestroyed(() => __seen.push('destroyed window-4')); return true;");
    wait_ready(host, "window-4");
    // The 10 ms delay lets the script return its answer before the window that runs it is
    // destroyed.
    host.eval("window-4", "setTimeout(() => window.__TABULEXA__.invoke('plugin:window|destroy'), 10); return true;");
    ASSERT_TRUE(host.wait_true("main", "return __seen.includes('destroyed window-4');"));

    // closing the last window ends the application with status 0
    try {
        // The other windows are gone by now, so main is the last one. Its page may disappear
        // before the reply is sent, so only the exit status below decides.
        host.request("main", "await window.__TABULEXA__.window.current().close(); return true;", 5s);
    } catch (const std::exception&) {
        // the page may be gone before it answers
    }
    EXPECT_EQ(host.wait_exit(10s), 0);
}

// One host serves all the checks. The window-1 created by the first request stays open and is the
// target of the later queries, so the refusals in between must leave it untouched.
TEST(WindowsGui, CreateRefusalsKnowledgeBaseAndWindowQueries) {
    Process host(TABULEXA_GUI_HOST, host_env("create"));
    wait_ready(host, "main");
    // One script creates the same label twice. The first creation has to succeed for the expected
    // message to appear, and the rejection of the second is what the request reports.
    auto r = host.request("main",
                          "await window.__TABULEXA__.window.create({label: 'window-1', title: 'one'}).created;"
                          "return await window.__TABULEXA__.window.create({label: 'window-1', title: 'two'}).created;");
    EXPECT_FALSE(r.first);
    EXPECT_NE(r.second.dump().find("a window with the label `window-1` already exists"), std::string::npos) << r.second;
    r = host.request("main", "return await window.__TABULEXA__.invoke('plugin:webview|create_webview_window', "
                             "{options: {label: 'w', url: 'file:///etc/passwd'}});");
    EXPECT_NE(r.second.dump().find("scheme file not allowed"), std::string::npos) << r.second;
    r = host.request("main", "return await window.__TABULEXA__.invoke('plugin:window|minimize', {label: 'window-9'});");
    EXPECT_NE(r.second.dump().find("window not found: window-9"), std::string::npos) << r.second;

    // the knowledge base: outside site, system frame, no page API
    host.eval("main", "await window.__TABULEXA__.window.create({label: 'knowledge-base-window', url: "
                      "'https://kb.invalid/', title: 'Tabulexa - Γνωσιακή Βάση', width: 1280, height: 720,"
                      "decorations: false}).created; return true;");
    // wait_ready cannot be used for this window: it waits for the page helpers, which this page
    // must not have. The .invalid domain is reserved and does not resolve, so no real site is
    // contacted.
    ASSERT_TRUE(host.wait_state("knowledge-base-window", [](const Json& s) { return s["exists"] == true; }));
    // The frame is present although the options asked for decorations: false.
    EXPECT_EQ(host.state("knowledge-base-window")["decorated"], true);
    // Gives the page load time to settle, so that helpers injected late would still be noticed.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(host.eval("knowledge-base-window", "return typeof window.__TABULEXA__;"), "undefined");

    // queries and simple operations on another window
    wait_ready(host, "window-1");
    // Prefix for the scripts below, giving them a handle on window-1 while they run in the main
    // page.
    const std::string W = "const w = window.__TABULEXA__.window.get('window-1');";
    host.eval("main", W + "await w.setTitle('Ταμείο'); return true;");
    EXPECT_EQ(host.eval("main", W + "return await w.title();"), "Ταμείο");
    EXPECT_EQ(host.eval("main", W + "return await w.scaleFactor();"), 1);
    // The host's own view of the window is the reference for the values the page commands return.
    auto st = host.state("window-1");
    EXPECT_EQ(host.eval("main", W + "return await w.innerSize();"),
              (Json{{"width", st["width"]}, {"height", st["height"]}}));
    EXPECT_EQ(host.eval("main", W + "return await w.innerPosition();"), (Json{{"x", st["x"]}, {"y", st["y"]}}));
    host.eval("main", W + "await w.hide(); return true;");
    EXPECT_EQ(host.state("window-1")["visible"], false);
    host.eval("main", W + "await w.show(); return true;");
    EXPECT_EQ(host.state("window-1")["visible"], true);
    host.eval("main", W + "await w.minimize(); return true;");
    ASSERT_TRUE(host.wait_true("main", W + "return await w.isMinimized();"));
    // the focus rule leaves a minimised window minimised
    host.eval("main", W + "await w.setFocus(); return true;");
    // Restoring would happen with a delay, so the state is read again only after half a second.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(host.eval("main", W + "return await w.isMinimized();"), true);
    // maximise brings it back
    host.eval("main", W + "await w.maximize(); return true;");
    // Both flags are tested in one state, since the window must be maximised and no longer
    // minimised at the same time.
    ASSERT_TRUE(host.wait_state("window-1", [](const Json& s) { return s["maximized"] == true && s["minimized"] == false; }))
        << host.state("window-1").dump();
    // arguments that are not what a command takes are refused with what it expected, and change nothing
    struct Refusal {
        // JavaScript source pasted between "invoke(" and ");", holding the command name and its
        // argument object.
        const char* call;
        // Looked for anywhere in the dumped error. dump() escapes quotes and backslashes, so a
        // text containing those would not match as written here.
        const char* text;
    };
    // The cases cover half of a pair, half of a pair in the {type, data} form, a value of the
    // wrong type, a missing value, and a point without its y.
    const Refusal refusals[] = {
        {"'plugin:window|set_size', {label: 'window-1', value: {width: 300}}",
         "invalid args `value` for command `set_size`: expected {width, height}"},
        {"'plugin:window|set_size', {label: 'window-1', value: {type: 'Physical', data: {height: 300}}}",
         "invalid args `value` for command `set_size`: expected {width, height}"},
        {"'plugin:window|set_position', {label: 'window-1', value: {x: 10}}",
         "invalid args `value` for command `set_position`: expected {x, y}"},
        {"'plugin:window|set_title', {label: 'window-1', value: 7}",
         "invalid args `value` for command `set_title`: expected a text"},
        {"'plugin:window|set_fullscreen', {label: 'window-1'}",
         "invalid args `value` for command `set_fullscreen`: expected a boolean"},
        {"'plugin:window|monitor_from_point', {x: 1}",
         "invalid args for command `monitor_from_point`: expected x and y"},
    };
    for (const Refusal& c : refusals) {
        auto out = host.request("main", std::string("return await window.__TABULEXA__.invoke(") + c.call + ");");
        EXPECT_FALSE(out.first) << c.call;
        EXPECT_NE(out.second.dump().find(c.text), std::string::npos) << c.call << ": " << out.second;
    }
    // The title set earlier is still there, so the refused set_title with the number 7 had no
    // effect.
    EXPECT_EQ(host.eval("main", W + "return await w.title();"), "Ταμείο");
    r = host.request("main", "return await window.__TABULEXA__.invoke('plugin:webview|create_webview', {});");
    EXPECT_NE(r.second.dump().find("not supported on this platform"), std::string::npos);
    screenshot("knowledge-base-and-window-1");
    host.eval("-", "@quit");
    EXPECT_EQ(host.wait_exit(10s), 0);
}

// --- drag region and resize edges with real pointer input ----------------------------------------

TEST(WindowsGui, DragRegionResizeEdgesAndNoWebViewMenu) {
    Process host(TABULEXA_GUI_HOST, host_env("drag", {{"TEST_MAIN_UNDECORATED", "1"}}));
    wait_ready(host, "main");
    // The edge test below counts on a width of 900, and pointer positions make sense only once the
    // window is shown.
    ASSERT_TRUE(host.wait_state("main", [](const Json& s) { return s["visible"] == true && s["width"] == 900; }));
    // A known origin gives fixed targets: a drag by (150, 100) from here must end at (250, 200).
    sh("xdotool search --name 'Tabulexa test main' windowmove 100 100 2>/dev/null");
    ASSERT_TRUE(host.wait_state("main", [](const Json& s) { return s["x"] == 100 && s["y"] == 100; }));

    // px and py are relative to the window, whose position is read anew at the start of the call.
    // The pointer covers the distance in ten steps, for dx = 150 at 15, 30 and so on to 150;
    // multiplying before dividing makes the last step land exactly on dx. The pauses let the move
    // begin before the pointer travels and finish after the button is released.
    auto drag = [&](int px, int py, int dx, int dy) {
        auto s = host.state("main");
        int x = s["x"].get<int>() + px, y = s["y"].get<int>() + py;
        sh("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.2 mousedown 1 sleep 0.3");
        for (int i = 1; i <= 10; ++i)
            sh("xdotool mousemove " + std::to_string(x + dx * i / 10) + " " + std::to_string(y + dy * i / 10) +
               " sleep 0.03");
        sh("xdotool sleep 0.2 mouseup 1 sleep 0.3");
    };
    auto pos = [&] {
        auto s = host.state("main");
        return std::pair<int, int>{s["x"].get<int>(), s["y"].get<int>()};
    };

    // a press on the marked bar moves the window with the mouse
    drag(400, 30, 150, 100);
    ASSERT_TRUE(host.wait_state("main", [](const Json& s) { return s["x"] == 250 && s["y"] == 200; }))
        << host.state("main").dump();
    // an unmarked child of the bar, and an element marked "false", do not
    auto before = pos();
    drag(30, 30, 120, 80);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(pos(), before);
    drag(100, 130, 120, 80);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(pos(), before);

    // a double click on the bar toggles maximise, twice restores
    auto s = host.state("main");
    // Screen coordinates of a point on the marked bar: with the window at (250, 200) this is "650
    // 230".
    std::string at = std::to_string(s["x"].get<int>() + 400) + " " + std::to_string(s["y"].get<int>() + 30);
    sh("xdotool mousemove " + at + " sleep 0.2 click --repeat 2 --delay 80 1");
    // maximised once the window fills the screen and its page has been laid out at that size
    ASSERT_TRUE(host.wait_state("main", [](const Json& s) {
        return s["maximized"] == true && s["width"] == 1920 && s["height"] == 1080;
    }));
    // The window can have its new size before the page does; the picture is taken once both agree.
    ASSERT_TRUE(host.wait_true("main", "return window.innerWidth === 1920"));
    screenshot("drag-region-maximized");
    // The bar lies at the same place in the window now, so clicks within the double-click time
    // would count on as a third and fourth: the second double click comes after it.
    std::this_thread::sleep_for(1000ms);
    // The maximised window starts at the screen's origin, so window and screen coordinates are the
    // same here.
    sh("xdotool mousemove 400 30 sleep 0.2 click --repeat 2 --delay 80 1");
    ASSERT_TRUE(host.wait_state("main", [](const Json& s) { return s["maximized"] == false; }));

    // an undecorated window has resize edges of its own
    ASSERT_TRUE(host.wait_state("main", [](const Json& s) { return s["width"] == 900; }));
    s = host.state("main");
    // Two pixels inside the right edge and 300 below the top, away from the corners and the bar,
    // so the press can only mean a resize to the right.
    int right = s["x"].get<int>() + s["width"].get<int>() - 2, mid = s["y"].get<int>() + 300;
    sh("xdotool mousemove " + std::to_string(right) + " " + std::to_string(mid) + " sleep 0.2 mousedown 1 sleep 0.3");
    for (int i = 1; i <= 10; ++i)
        sh("xdotool mousemove " + std::to_string(right + 10 * i) + " " + std::to_string(mid) + " sleep 0.03");
    sh("xdotool sleep 0.2 mouseup 1 sleep 0.3");
    // The pointer travels 100 pixels, from a width of 900 to about 1000. The limit of 980 allows
    // for a few pixels lost at the start of the resize.
    EXPECT_TRUE(host.wait_state("main", [](const Json& s) { return s["width"].get<int>() >= 980; }))
        << host.state("main").dump();

    // a right click opens no menu of the web view's own: the screen stays as it was
    s = host.state("main");
    std::string spot = std::to_string(s["x"].get<int>() + 500) + " " + std::to_string(s["y"].get<int>() + 400);
    std::string dir = TABULEXA_ARTIFACTS_DIR;
    // The pointer rests at the spot before the first picture, so hover effects are the same in
    // both.
    sh("xdotool mousemove " + spot + " sleep 0.5");
    sh("import -window root '" + dir + "/context-before.png'");
    // The listener only counts and does not call preventDefault; otherwise the test itself would
    // suppress the menu it looks for.
    host.eval("main", "window.__menus = 0; document.addEventListener('contextmenu', () => window.__menus++); return true;");
    sh("xdotool click 3 sleep 0.8");
    sh("import -window root '" + dir + "/context-after.png'");
    EXPECT_EQ(host.eval("main", "return window.__menus;"), 1);  // the click reached the page
    // The AE metric is the number of differing pixels. compare prints it on the error stream,
    // hence the redirection, and null: discards the difference image.
    std::string diff = sh("compare -metric AE '" + dir + "/context-before.png' '" + dir + "/context-after.png' null: 2>&1");
    EXPECT_EQ(diff, "0") << "the screen changed after a right click (a menu opened?)";
    // The check above does not stop the test, so a menu that did open is closed before the host is
    // asked to quit.
    sh("xdotool key Escape");
    host.eval("-", "@quit");
    EXPECT_EQ(host.wait_exit(10s), 0);
}

// --- single instance ------------------------------------------------------------------------

TEST(SingleInstanceGui, SecondStartRaisesMainLeavesMinimisedAndExitsZero) {
    // All starts in this test use this one map. The shared runtime directory is where the later
    // ones find the first.
    auto env = host_env("single", {{"TEST_SINGLE_INSTANCE", "1"}});
    Process first(TABULEXA_GUI_HOST, env);
    wait_ready(first, "main");
    // The window must be active at the outset, or the later loss and return of activation would
    // prove nothing.
    ASSERT_TRUE(first.wait_state("main", [](const Json& s) { return s["active"] == true; }));
    std::uint64_t main_xid = first.state("main")["xid"].get<std::uint64_t>();

    // another window in front of it
    Process other("/usr/bin/xmessage", {{"XMESSAGE_ARGS", ""}});
    // The search below does not wait for a window to appear, so xmessage gets time to open its
    // own.
    std::this_thread::sleep_for(800ms);
    sh("xdotool search --class xmessage windowactivate 2>/dev/null");
    ASSERT_TRUE(first.wait_state("main", [](const Json& s) { return s["active"] == false; }));
    EXPECT_NE(active_window_xid(), main_xid);

    {
        // A handed-over start is expected to end by itself with status 0. Had it become an
        // application of its own, wait_exit would run into its limit.
        Process second(TABULEXA_GUI_HOST, env);
        EXPECT_EQ(second.wait_exit(15s), 0);
    }
    EXPECT_TRUE(first.wait_state("main", [](const Json& s) { return s["active"] == true; }));
    EXPECT_EQ(active_window_xid(), main_xid);
    screenshot("single-instance-raised");

    // minimised: stays minimised, the second start still ends with 0
    first.eval("main", "await window.__TABULEXA__.window.current().minimize(); return true;");
    ASSERT_TRUE(first.wait_state("main", [](const Json& s) { return s["minimized"] == true; }));
    {
        Process second(TABULEXA_GUI_HOST, env);
        EXPECT_EQ(second.wait_exit(15s), 0);
    }
    // A raise that came late would restore the window within this time.
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(first.state("main")["minimized"], true);
    EXPECT_EQ(first.state("main")["exists"], true);

    // after the first instance ended, the next start is the first instance again
    first.eval("-", "@quit");
    ASSERT_EQ(first.wait_exit(10s), 0);
    // The socket is removed on a normal end, so the next start does not find a name that nobody
    // answers.
    EXPECT_FALSE(fs::exists(env["XDG_RUNTIME_DIR"] + "/gr.velquor.tabulexa-sim"));
    Process next(TABULEXA_GUI_HOST, env);
    wait_ready(next, "main");
    // An empty result means the process still runs: this start kept its window instead of handing
    // over and leaving.
    EXPECT_FALSE(next.poll_exit());
    next.eval("-", "@quit");
    EXPECT_EQ(next.wait_exit(10s), 0);
}

// The first instance runs with window-1 as its only window, so a hand-over has no main window to
// raise. The second start must still end with 0, and the first must report the fact and keep
// running.
TEST(SingleInstanceGui, HandOverWithoutMainWindowIsReportedAndHarmless) {
    auto env = host_env("nomain", {{"TEST_SINGLE_INSTANCE", "1"}, {"TEST_MAIN_LABEL", "window-1"}});
    // Only the first start gets the error file, so the text read below comes from the running
    // instance and not from the one handing over.
    auto first_env = env;
    first_env["TEST_STDERR_FILE"] = g_runtime + "/nomain/stderr.txt";
    Process first(TABULEXA_GUI_HOST, first_env);
    wait_ready(first, "window-1");
    {
        Process second(TABULEXA_GUI_HOST, env);
        EXPECT_EQ(second.wait_exit(15s), 0);
    }
    std::this_thread::sleep_for(300ms);
    std::ifstream in(first_env["TEST_STDERR_FILE"]);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("no main window"), std::string::npos) << text;
    EXPECT_FALSE(first.poll_exit());
    EXPECT_EQ(first.state("window-1")["exists"], true);
    first.eval("-", "@quit");
    EXPECT_EQ(first.wait_exit(10s), 0);
}

// Fills the instance's socket with silent connections and checks three things in turn: the number
// held open stays limited, a real hand-over still succeeds meanwhile, and the silent ones are
// closed after a time.
TEST(SingleInstanceGui, IdleConnectionsAreCappedAndTimedOutAndASecondStartStillHandsOver) {
    auto env = host_env("idle", {{"TEST_SINGLE_INSTANCE", "1"}});
    Process first(TABULEXA_GUI_HOST, env);
    wait_ready(first, "main");
    // Counts the entries below /proc/<pid>/fd of the first instance. The descriptor used to read
    // the directory belongs to the test process and does not distort the number.
    auto open_files = [&] {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/" + std::to_string(first.pid()) + "/fd")) ++n;
        return n;
    };
    // Taken after the page is ready, so files opened during start-up are already included.
    const std::size_t before = open_files();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = env["XDG_RUNTIME_DIR"] + "/gr.velquor.tabulexa-sim";
    // The +1 copies the terminating zero. sun_path holds 108 bytes on Linux; this path has 61
    // characters, but a much longer runtime directory or test name would overrun it.
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    std::vector<int> idle;
    // These are blocking connects, which wait while the queue of pending connections is full.
    // Getting through all 300 therefore needs an instance that goes on accepting.
    for (int i = 0; i < 300; ++i) {  // connections that never send anything
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << i;
        idle.push_back(fd);
    }
    std::this_thread::sleep_for(1s);
    // Without a cap the count would rise by up to 300; 16 is the margin allowed above the starting
    // level.
    EXPECT_LE(open_files(), before + 16) << "before: " << before;
    // The hand-over of a second start still gets through.
    {
        Process second(TABULEXA_GUI_HOST, env);
        EXPECT_EQ(second.wait_exit(15s), 0);
    }
    // After the read time limit every idle connection has been closed by the instance.
    std::this_thread::sleep_for(6s);
    std::size_t closed = 0;
    for (int fd : idle) {
        char byte;
        // Limits a read to 200 ms, so a connection that is still open gives an error instead of
        // blocking the test for good.
        timeval limit{0, 200000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        // recv returns 0 only when the other side has closed the connection in order; a timeout or
        // another error gives -1 and is not counted.
        closed += ::recv(fd, &byte, 1, 0) == 0;
        ::close(fd);
    }
    EXPECT_EQ(closed, idle.size());
    EXPECT_LE(open_files(), before + 16);
    EXPECT_FALSE(first.poll_exit());
    first.eval("-", "@quit");
    EXPECT_EQ(first.wait_exit(10s), 0);
}

// The lock says that an instance exists, but no socket listens. The start must neither exit nor
// wait for good, but open its own window.
TEST(SingleInstanceGui, UnreachableInstanceLetsTheSecondStartRunOnItsOwn) {
    auto env = host_env("unreachable", {{"TEST_SINGLE_INSTANCE", "1"}});
    // someone holds the marker but answers on no socket
    std::string lock = env["XDG_RUNTIME_DIR"] + "/gr.velquor.tabulexa-sim.lock";
    // flock belongs to this open file, so the lock is held until fd is closed at the end,
    // throughout the life of the started process.
    int fd = ::open(lock.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    Process start(TABULEXA_GUI_HOST, env);
    wait_ready(start, "main");
    EXPECT_FALSE(start.poll_exit());
    start.eval("-", "@quit");
    EXPECT_EQ(start.wait_exit(10s), 0);
    ::close(fd);
}

// Covers the gap between the request to quit and the real end of the first instance. A start in
// that gap has nobody to hand over to, yet must not run beside the old process.
TEST(SingleInstanceGui, StartWhileTheInstanceIsEndingWaitsForItAndTakesOver) {
    auto env = host_env("ending", {{"TEST_SINGLE_INSTANCE", "1"}});
    auto first_env = env;
    // Only the first start gets the delay. It keeps the ending phase open long enough for the
    // second start to fall into it.
    first_env["TEST_EXIT_DELAY_MS"] = "3000";
    Process first(TABULEXA_GUI_HOST, first_env);
    wait_ready(first, "main");
    first.eval("-", "@quit");
    // The first is in its exit hooks once its lock reads as closing.
    const std::string lock = env["XDG_RUNTIME_DIR"] + "/gr.velquor.tabulexa-sim.lock";
    // A lock file that is missing or only partly written does not match, so the loop below simply
    // tries again.
    auto marked = [&] {
        std::ifstream in(lock);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return text == "closing\n";
    };
    for (int i = 0; i < 100 && !marked(); ++i) std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(marked());
    // If the first had already ended, the rest would be an ordinary start and show nothing about
    // waiting.
    ASSERT_FALSE(first.poll_exit());
    Process second(TABULEXA_GUI_HOST, env);
    // No second instance beside the ending one: the second start shows its window only after.
    wait_ready(second, "main");
    // Read right after the second window's page became ready. The first must by then have ended
    // with status 0; an empty result would mean that both ran at once.
    EXPECT_EQ(first.poll_exit(), 0) << "the second start ran beside the ending instance";
    EXPECT_FALSE(second.poll_exit());
    // It owns the hand-over now.
    {
        // A third start can exit with 0 only if the second now answers on the socket.
        Process third(TABULEXA_GUI_HOST, env);
        EXPECT_EQ(third.wait_exit(15s), 0);
    }
    EXPECT_FALSE(second.poll_exit());
    second.eval("-", "@quit");
    EXPECT_EQ(second.wait_exit(10s), 0);
}

// Puts a symbolic link where the lock file belongs. Opening through a dangling link would create
// its target, and writing through one to an existing file would alter it; both cases are run, and
// the instance must end up with a regular lock file of its own.
TEST(SingleInstanceGui, LinksPlantedAtTheLockAreNotFollowed) {
    struct Case {
        const char* name;
        // Whether the target exists before the start, and therefore also whether it may exist
        // afterwards.
        bool target_exists;
    };
    for (const Case& c : {Case{"dangling", false}, Case{"existing", true}}) {
        SCOPED_TRACE(c.name);
        auto env = host_env(std::string("planted-") + c.name, {{"TEST_SINGLE_INSTANCE", "1"}});
        const fs::path victim = fs::path(g_runtime) / (std::string("victim-") + c.name);
        // The temporary stream is closed at the end of this statement, so the content is on disk
        // before the program starts.
        if (c.target_exists) std::ofstream(victim) << "keep";
        const fs::path lock = env["XDG_RUNTIME_DIR"] + "/gr.velquor.tabulexa-sim.lock";
        // Must come after host_env, which creates the runtime directory, and before the first
        // start, which would make the lock itself.
        fs::create_symlink(victim, lock);
        Process first(TABULEXA_GUI_HOST, env);
        wait_ready(first, "main");
        // Both checks are needed: is_regular_file follows links and would accept a link to the
        // existing target, while is_symlink looks at the entry itself.
        EXPECT_FALSE(fs::is_symlink(lock));
        EXPECT_TRUE(fs::is_regular_file(lock));
        EXPECT_EQ(fs::exists(victim), c.target_exists) << "the lock was made through the link";
        if (c.target_exists) {
            std::ifstream in(victim);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(text, "keep");
        }
        {
            Process second(TABULEXA_GUI_HOST, env);
            EXPECT_EQ(second.wait_exit(15s), 0) << "the instance holds the lock and hands over";
        }
        first.eval("-", "@quit");
        EXPECT_EQ(first.wait_exit(10s), 0);
    }
}

#ifdef TABULEXA_PROGRAM
// The shipped program itself: two real starts.
namespace {
// Tries 150 times with 100 ms between, so at least 15 seconds, and returns 0 if no window appears.
// The title is used as a regular expression inside single quotes; the anchors keep out longer
// titles. If several windows match, the first line of the output counts.
std::uint64_t find_window(const std::string& title) {
    for (int i = 0; i < 150; ++i) {
        std::string out = sh("xdotool search --name '^" + title + "$' 2>/dev/null");
        if (!out.empty()) return std::stoull(out.substr(0, out.find('\n')));
        std::this_thread::sleep_for(100ms);
    }
    return 0;
}
// The window manager puts this state on a minimised window. If the window no longer exists the
// output is empty and the answer is false, so a wait for true cannot be met by a vanished window.
bool hidden(std::uint64_t xid) {
    return sh("xprop -id " + std::to_string(xid) + " _NET_WM_STATE 2>/dev/null").find("_NET_WM_STATE_HIDDEN") !=
           std::string::npos;
}
// Polls at intervals of 100 ms until the predicate holds or the limit has passed. The program
// under test here offers no scripted access, so its state is observed from outside through X.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 10s) {
    auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}
}  // namespace

TEST(SingleInstanceProgram, SecondStartOfTabulexaHandsOverAndExitsZero) {
    auto env = host_env("program");
    Process first(TABULEXA_PROGRAM, env);
    std::uint64_t main_xid = find_window("Tabulexa - Accountant Assistant");
    ASSERT_NE(main_xid, 0u) << "the main window did not appear";
    // Waiting for activation first makes the later change to xmessage, and the change back, real
    // transitions.
    ASSERT_TRUE(eventually([&] { return active_window_xid() == Json(main_xid); }));

    Process other("/usr/bin/xmessage", {});
    std::uint64_t other_xid = find_window("xmessage");
    ASSERT_NE(other_xid, 0u);
    sh("xdotool windowactivate " + std::to_string(other_xid) + " 2>/dev/null");
    // The main window must have lost activation here, or the check after the second start would
    // pass without a hand-over.
    ASSERT_TRUE(eventually([&] { return active_window_xid() == Json(other_xid); }));

    {
        Process second(TABULEXA_PROGRAM, env);
        EXPECT_EQ(second.wait_exit(20s), 0);
    }
    EXPECT_TRUE(eventually([&] { return active_window_xid() == Json(main_xid); }));
    EXPECT_FALSE(first.poll_exit());
    screenshot("program-second-start-raised");

    sh("xdotool windowminimize " + std::to_string(main_xid) + " 2>/dev/null");
    ASSERT_TRUE(eventually([&] { return hidden(main_xid); }));
    {
        Process second(TABULEXA_PROGRAM, env);
        EXPECT_EQ(second.wait_exit(20s), 0);
    }
    // Time for a late raise to show before the window is checked to be still minimised.
    std::this_thread::sleep_for(700ms);
    EXPECT_TRUE(hidden(main_xid));
    EXPECT_FALSE(first.poll_exit());
    // only one main window exists
    EXPECT_EQ(sh("xdotool search --name '^Tabulexa - Accountant Assistant$' 2>/dev/null | wc -l"), "1\n");
}
#endif

// The environment has to be registered before RUN_ALL_TESTS, since g_runtime and the window
// manager come from it. gtest takes ownership of the object and deletes it, so it is made with new
// and not freed here.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new WindowManager);
    return RUN_ALL_TESTS();
}
