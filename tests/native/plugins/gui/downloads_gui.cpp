// Downloads, window.print() and outside links in a real WebKitGTK web view (run under Xvfb).
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "fake_app.hpp"
#include "plugins/downloads.hpp"

namespace fs = std::filesystem;

namespace {

// Set once by main, before the first test runs, to a fresh temporary directory. All tests share
// it, so files written by one test are still there for the next: the download directory keeps its
// reports and the mailto marker stays until something removes it.
fs::path g_home;

// Reads in binary so that comparisons are byte for byte. A file that can't be opened gives an
// empty string, not an error.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The app as the downloads hooks see it: the web context and window creation.
class HookApp : public testing_support::FakeApp {
public:
    HookApp() : FakeApp(shell::Context{}) {}
    void* native_web_context() const override { return context; }
    // Only stores the callback. No window exists while the plugin initialises; Page calls the
    // stored functions once its web view is built.
    void on_window_created(std::function<void(const std::shared_ptr<shell::Window>&)> fn) override {
        created.push_back(std::move(fn));
    }
    // Borrowed: Page creates the context before it passes this object to the plugin's init, and
    // gives the reference back in its destructor.
    WebKitWebContext* context = nullptr;
    std::vector<std::function<void(const std::shared_ptr<shell::Window>&)>> created;
};

// Wraps a view that the GTK window in Page owns; no reference is taken here.
class ViewWindow : public testing_support::FakeWindow {
public:
    ViewWindow(WebKitWebView* v) : FakeWindow("main"), view(v) {}
    void* native_web_view() const override { return view; }
    WebKitWebView* view;
};

// Runs the default main loop on the calling thread until the condition holds, and returns false on
// timeout. The condition is tested first, so one that is already true costs no iteration. The
// deadline is only looked at between iterations: a nested modal loop started inside one can run
// past it. A condition that is constantly false turns this into a fixed wait that still handles
// events.
bool spin_until(const std::function<bool()>& done, int ms = 15000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        // Non-blocking, so the deadline is still checked when no event arrives; the short sleep
        // below keeps the loop from using a whole core.
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(2000);
    }
    return true;
}

// One web view with the download hooks installed. The order in the constructor matters: context,
// plugin init, view on that same context, then the window callbacks, which need a finished view.
struct Page {
    HookApp app;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;

    Page() {
        app.context = webkit_web_context_new_ephemeral();
        // The plugin object is local and ends with this constructor, so the hooks it installs have
        // to work without it.
        auto plugin = plugins::downloads_plugin();
        EXPECT_TRUE(plugin.init(app).ok());
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
        // The context can only be given to a view at construction, hence g_object_new with the
        // property.
        view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.context, nullptr));
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
        gtk_widget_show_all(window);
        auto w = std::make_shared<ViewWindow>(view);
        for (auto& fn : app.created) fn(w);
    }
    // Destroying the window takes the view inside it along; the context reference is released
    // after that.
    ~Page() {
        gtk_widget_destroy(window);
        g_object_unref(app.context);
    }
    // Returns once the load has finished. The handler is connected before the load starts so the
    // event can't be missed, and disconnected at the end because it points at a local variable.
    void load(const std::string& html) {
        bool finished = false;
        gulong id = g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer d) {
                                         if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(d) = true;
                                     }),
                                     &finished);
        // The last argument is the base address: it gives the page an https origin and is what the
        // view later reports as its URI.
        webkit_web_view_load_html(view, html.c_str(), "https://app.example.test/");
        EXPECT_TRUE(spin_until([&] { return finished; }));
        g_signal_handler_disconnect(view, id);
    }
    void run(const std::string& script) {
        // Returns before the script has run, and passes no callback, so a script error goes
        // unnoticed here. Callers wait for the script's effect instead.
        webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
};

const char* kExportPage = R"(<!doctype html><html><body>
<script>
function save(name, text, type) {
  const a = document.createElement('a');
  a.href = URL.createObjectURL(new Blob([text], {type}));
  a.download = name;
  document.body.appendChild(a);
  a.click();
}
</script>
<a id="mail" href="mailto:support@tabulexa.test?subject=Hi">mail</a>
</body></html>)";

}  // namespace

TEST(DownloadsGui, PageExportsLandInTheDownloadDirectoryUnderSafeUniqueNames) {
    Page page;
    page.load(kExportPage);
    const fs::path dir = g_home / "Λήψεις";
    page.run("save('report.csv', 'a;b\\n1;2\\n', 'text/csv')");
    // Existence alone isn't enough, since the file may appear before its content. The script text
    // is a;b, newline, 1;2, newline: 4 + 4 = 8 bytes.
    ASSERT_TRUE(spin_until([&] { return fs::exists(dir / "report.csv") && fs::file_size(dir / "report.csv") == 8; }));
    page.run("save('report.csv', 'second', 'text/csv')");
    ASSERT_TRUE(spin_until([&] { return fs::exists(dir / "report (1).csv") && fs::file_size(dir / "report (1).csv") == 6; }));
    // The suggested name holds two leading dots and the control characters 1 and 7. The test
    // doesn't fix the resulting name, so it waits for a .pdf of 8 bytes, the length of %PDF-1.4.
    page.run("save('..\\u0001evil\\u0007 name.pdf', '%PDF-1.4', 'application/pdf')");
    ASSERT_TRUE(spin_until([&] {
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().extension() == ".pdf" && fs::file_size(e.path()) == 8) return true;
        return false;
    }));
    EXPECT_EQ(slurp(dir / "report.csv"), "a;b\n1;2\n");
    EXPECT_EQ(slurp(dir / "report (1).csv"), "second");
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        EXPECT_EQ(name.find(".."), std::string::npos) << name;
        // Unsigned, because the bytes of a non-ASCII UTF-8 name would be negative as plain char
        // and fail the comparison.
        for (unsigned char c : name) EXPECT_GE(c, 0x20) << name;
    }
    // Nothing was written outside the download directory.
    std::size_t outside = 0;
    // The two skipped trees hold the settings main wrote. The mailto marker lies directly in the
    // home and would be counted, so this test has to run before those that create it.
    for (const auto& e : fs::recursive_directory_iterator(g_home))
        if (e.is_regular_file() && e.path().parent_path() != dir && e.path().string().find("/.config/") == std::string::npos &&
            e.path().string().find("/.local/") == std::string::npos)
            ++outside;
    EXPECT_EQ(outside, 0u);
}

TEST(DownloadsGui, ThePageIsToldTheNameAndFolderEachDownloadWasSavedUnder) {
    Page page;
    page.load(std::string(kExportPage) +
              "<script>window.addEventListener('tabulexa:download', (e) => { document.title = JSON.stringify(e.detail); });</script>");
    const fs::path dir = g_home / "Λήψεις";
    // The page copies the event's detail into its title, which can be read from here at once. A
    // missing or empty title parses as JSON null, meaning no event yet.
    const auto told = [&] {
        const char* title = webkit_web_view_get_title(page.view);
        return nlohmann::json::parse(title && *title ? title : "null");
    };
    page.run("save('Άλφα-report.pdf', '%PDF-1.4', 'application/pdf')");
    ASSERT_TRUE(spin_until([&] { return !told().is_null(); }));
    EXPECT_EQ(told(), (nlohmann::json{{"suggested", "Άλφα-report.pdf"}, {"name", "Άλφα-report.pdf"}, {"directory", dir.string()}}));
    // The second report of the name is saved beside the first, and the page is told the name it got.
    page.run("save('Άλφα-report.pdf', '%PDF-1.4', 'application/pdf')");
    // The title still carries the first report until the second event comes, so the wait is for
    // the new name and not just for a value.
    ASSERT_TRUE(spin_until([&] { return told()["name"] == "Άλφα-report (1).pdf"; }));
    EXPECT_EQ(told()["suggested"], "Άλφα-report.pdf");
    EXPECT_TRUE(fs::exists(dir / "Άλφα-report (1).pdf"));
}

TEST(DownloadsGui, WindowPrintOpensTheGtkPrintDialog) {
    Page page;
    page.load("<!doctype html><p>Κέρδη και ζημίες</p>");
    bool saw_dialog = false;
    // The dialog runs modally; look for it from inside its own loop and dismiss it.
    guint timer = g_timeout_add(100, +[](gpointer d) -> gboolean {
        // The list belongs to the caller but the windows in it don't, so only the list is freed.
        GList* tops = gtk_window_list_toplevels();
        for (GList* l = tops; l; l = l->next)
            if (GTK_IS_DIALOG(l->data) && std::string(G_OBJECT_TYPE_NAME(l->data)) == "GtkPrintUnixDialog" &&
                gtk_widget_get_visible(GTK_WIDGET(l->data))) {
                *static_cast<bool*>(d) = true;
                // Cancel ends the dialog's own loop, which lets the main loop iteration that
                // opened it return.
                gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_CANCEL);
            }
        g_list_free(tops);
        return G_SOURCE_CONTINUE;
    }, &saw_dialog);
    page.run("window.print()");
    EXPECT_TRUE(spin_until([&] { return saw_dialog; }));
    // The timer repeats until removed and holds a pointer to saw_dialog, so it must go before that
    // variable does.
    g_source_remove(timer);
}

TEST(DownloadsGui, MailtoLinksGoToTheDesktopHandler) {
    Page page;
    page.load(kExportPage);
    const fs::path marker = g_home / "mailto-launched";
    page.run("document.getElementById('mail').click()");
    // The shell creates the marker before printf fills it, hence the size check.
    ASSERT_TRUE(spin_until([&] { return fs::exists(marker) && fs::file_size(marker) > 0; }));
    EXPECT_NE(slurp(marker).find("mailto:support@tabulexa.test"), std::string::npos);
    // The page itself did not navigate away.
    EXPECT_STREQ(webkit_web_view_get_uri(page.view), "https://app.example.test/");
}

TEST(DownloadsGui, LinksWithoutAGestureAndOtherSchemesNeverReachTheDesktop) {
    const fs::path mail = g_home / "mailto-launched";
    const fs::path custom = g_home / "custom-launched";
    // An earlier test may have left this marker, which would satisfy the wait below too soon.
    fs::remove(mail);
    Page page;
    // Frames that name a mailto: and a custom scheme as the page loads, and a clicked link to
    // the custom scheme: none of them may start a program.
    page.load(R"(<!doctype html><body>
<iframe src="x-tabulexa-test:framed"></iframe><iframe src="mailto:nobody@tabulexa.test"></iframe>
<a id="custom" href="x-tabulexa-test:clicked">custom</a>
<a id="mail" href="mailto:support@tabulexa.test">mail</a>
<script>setTimeout(() => { const f = document.createElement('iframe'); f.src = 'mailto:later@tabulexa.test';
document.body.appendChild(f); }, 50);</script></body>)");
    page.run("document.getElementById('custom').click()");
    // Long enough for the frame added after 50 ms to try its link and for a handler to start.
    spin_until([] { return false; }, 1500);
    // The clicked mailto link still goes out; by then the others would have been launched too.
    page.run("document.getElementById('mail').click()");
    ASSERT_TRUE(spin_until([&] { return fs::exists(mail) && fs::file_size(mail) > 0; }));
    // The mail handler overwrites its marker, so a late launch with another address would replace
    // the expected text within this second.
    spin_until([] { return false; }, 1000);
    EXPECT_EQ(slurp(mail), "mailto:support@tabulexa.test");
    EXPECT_FALSE(fs::exists(custom)) << slurp(custom);
}

int main(int argc, char** argv) {
    // A private home: its download directory and a mailto handler that leaves a marker.
    char tmpl[] = "/tmp/plugins-gui-XXXXXX";
    g_home = ::mkdtemp(tmpl);
    ::setenv("HOME", g_home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (g_home / ".config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (g_home / ".local/share").c_str(), 1);
    fs::create_directories(g_home / ".config");
    fs::create_directories(g_home / ".local/share/applications");
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // anything reads it. $HOME stays literal for the reader of the file to expand.
    std::ofstream(g_home / ".config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Λήψεις\"\n";
    const fs::path handler = g_home / ".local/share/mail-handler.sh";
    // No newline is added, so a test can compare the marker with the bare address.
    std::ofstream(handler) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << (g_home / "mailto-launched").string() << "'\n";
    fs::permissions(handler, fs::perms::owner_all);
    std::ofstream(g_home / ".local/share/applications/test-mail.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test mail\nExec=" << handler.string()
        << " %u\nMimeType=x-scheme-handler/mailto;\n";
    const fs::path custom_handler = g_home / ".local/share/custom-handler.sh";
    std::ofstream(custom_handler) << "#!/bin/sh\nprintf '%s' \"$1\" >> '" << (g_home / "custom-launched").string() << "'\n";
    fs::permissions(custom_handler, fs::perms::owner_all);
    // With a working handler registered for this scheme, a missing marker shows that the link was
    // held back, not that the desktop had nothing to start.
    std::ofstream(g_home / ".local/share/applications/test-custom.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test custom\nExec=" << custom_handler.string()
        << " %u\nMimeType=x-scheme-handler/x-tabulexa-test;\n";
    std::ofstream(g_home / ".config/mimeapps.list") << "[Default Applications]\nx-scheme-handler/mailto=test-mail.desktop\n"
                                                        "x-scheme-handler/x-tabulexa-test=test-custom.desktop\n";

    // Must follow the environment changes and the files above, because GLib caches the user
    // directories once it has looked them up.
    gtk_init(&argc, &argv);
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    fs::remove_all(g_home);
    return rc;
}
