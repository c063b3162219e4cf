/*
 * Saves what WebKit downloads under a free name in the user's download folder, and decides which
 * links leave the web view. A download passes through signals: decide-destination cleans the
 * suggested name and reserves an empty file, then failed removes what was written, or finished
 * reports the saved file. The handlers keep their state as data on the WebKitDownload object, so
 * parallel downloads do not mix. Pages learn the outcome from a script that dispatches a window
 * event. For links, on_decide_policy asks outside_link_action, then leaves the link to WebKit,
 * hands it to the desktop or drops it.
 */
#include "plugins/downloads.hpp"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

#include <nlohmann/json.hpp>

namespace plugins {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxNameBytes = 200;  // room for " (N)" within the 255 bytes of a name
constexpr std::size_t kMaxExtensionBytes = 16;
// Counts the dash. With extension and tail both at their limits, 200 - 16 - 40 leaves 144 bytes
// for the head, so the subtraction in sanitize_download_name cannot wrap.
constexpr std::size_t kMaxTailBytes = 40;

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The first `bytes` bytes of `text`, or fewer so that no UTF-8 character is split.
std::string_view head_of(std::string_view text, std::size_t bytes) {
    // Past this line text[bytes] exists. For "aé" (3 bytes) cut to 2, text[2] is a continuation
    // byte, text[1] starts the character, and "a" is left.
    if (text.size() <= bytes) return text;
    while (bytes > 0 && continuation(text[bytes])) --bytes;
    return text.substr(0, bytes);
}

}  // namespace

std::string sanitize_download_name(std::string_view suggested) {
    std::string out;
    for (unsigned char c : suggested) {
        // Without separators the name cannot point into another folder: "../../x" becomes "....x"
        // here and "x" once the leading dots go. Bytes from 0x80 up pass, so UTF-8 names survive.
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') continue;
        out += static_cast<char>(c);
    }
    // Leading dots would hide the file (or name "." and ".."); surrounding blanks are noise.
    while (!out.empty() && (out.front() == '.' || out.front() == ' ')) out.erase(0, 1);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    if (out.size() > kMaxNameBytes) {
        // Keep the extension and the last "-part" before it ("-report"); cut what precedes.
        std::string_view name = out;
        std::string_view ext;
        if (auto dot = name.rfind('.'); dot != std::string_view::npos && dot > 0 && name.size() - dot <= kMaxExtensionBytes &&
                                       name.substr(dot).find(' ') == std::string_view::npos)
            ext = name.substr(dot);
        std::string_view stem = name.substr(0, name.size() - ext.size());
        std::string_view tail;
        if (auto dash = stem.rfind('-'); dash != std::string_view::npos && dash > 0 && stem.size() - dash <= kMaxTailBytes)
            tail = stem.substr(dash);
        // For 300 bytes ending in "-report.pdf" the extension takes 4 and the tail 7, so the head
        // gets up to 189 and the result is 200 bytes at most.
        std::string_view head = head_of(stem.substr(0, stem.size() - tail.size()), kMaxNameBytes - ext.size() - tail.size());
        while (!head.empty() && head.back() == ' ') head.remove_suffix(1);
        // The three views point into `out`, so the new name is built whole before it replaces the
        // old one.
        out = std::string(head) + std::string(tail) + std::string(ext);
    }
    return out.empty() ? "download" : out;
}

// A name is claimed by creating the file, not by looking whether it exists, so two downloads at
// once cannot be given the same path. The caller gets an empty file that it must fill or delete.
tabulexa::Result<fs::path> reserve_download_path(const fs::path& dir, const std::string& name) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return tabulexa::fail("cannot create " + dir.string() + ": " + ec.message());
    const auto dot = name.rfind('.');
    // Only the last dot counts: "archive.tar.gz" continues as "archive.tar (1).gz". A name without
    // a dot, or with just a leading one, takes the number at its end.
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
    for (int i = 0; i < 10000; ++i) {
        fs::path candidate = dir / (i == 0 ? name : stem + " (" + std::to_string(i) + ")" + ext);
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        // Only a taken name is worth another try; missing permission or a full disk would fail for
        // the next number too.
        if (errno != EEXIST) return tabulexa::fail("cannot create " + candidate.string() + ": " + std::strerror(errno));
    }
    return tabulexa::fail("no free file name for " + name + " in " + dir.string());
}

std::string download_failed_script(const std::string& name, const std::string& reason) {
    // The JSON text serves as a JavaScript object literal: dump() escapes quotes, backslashes and
    // line breaks in the name, and the replace handler turns invalid UTF-8 into U+FFFD where the
    // default would throw.
    const nlohmann::json detail = {{"name", name}, {"reason", reason}};
    return "window.dispatchEvent(new CustomEvent('" + std::string(kDownloadFailedEvent) +
           "', { detail: " + detail.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + " }));";
}

fs::path download_directory() {
    if (const char* d = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); d && *d) return d;
    return fs::path(g_get_home_dir()) / "Downloads";
}

LinkAction outside_link_action(std::string_view uri, bool new_window, bool user_gesture) {
    auto colon = uri.find(':');
    if (colon == std::string_view::npos || colon == 0) return LinkAction::Keep;
    std::string scheme(uri.substr(0, colon));
    for (auto& c : scheme) c = static_cast<char>(g_ascii_tolower(c));
    // Text that GLib cannot read as a URI is left to WebKit and so is never handed to the desktop.
    if (!g_uri_is_valid(std::string(uri).c_str(), G_URI_FLAGS_NONE, nullptr)) return LinkAction::Keep;
    const bool web = scheme == "http" || scheme == "https";
    // An http(s) link is for the desktop only when it asks for a new window, a mailto link in
    // either case. Without the gesture test a page could start programs by itself.
    if (scheme == "mailto" || (web && new_window)) return user_gesture ? LinkAction::Desktop : LinkAction::Refuse;
    // The web view's own: pages in this window (the knowledge-base site), our origin, and the
    // schemes WebKit handles itself.
    static const char* const kept[] = {"tabulexa", "http", "https", "data", "blob", "about", "file", "javascript"};
    for (const char* k : kept)
        if (scheme == k) return LinkAction::Keep;
    return LinkAction::Refuse;  // a custom scheme would start whatever program claims it
}

std::string download_notice_script(std::string_view suggested, const fs::path& path) {
    const nlohmann::json detail = {{"suggested", std::string(suggested)},
                                {"name", path.filename().string()},
                                {"directory", path.parent_path().string()}};
    return "window.dispatchEvent(new CustomEvent('tabulexa:download', { detail: " +
           detail.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + " }));";
}

namespace {

constexpr const char* kShownName = "tabulexa-download-name";  // object data: the name the user is told
constexpr const char* kSuggested = "tabulexa-download-suggested";  // the name the page asked for
// Set only after a file has been reserved; on_download_finished takes its absence as nothing
// saved.
constexpr const char* kSavedPath = "tabulexa-download-path";
// Non-null once "failed" was handled, so that the "finished" that follows does not report a saved
// file.
constexpr const char* kFailed = "tabulexa-download-failed";

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
    const std::string name = sanitize_download_name(suggested ? suggested : "");
    // Stored before the reservation, so that a failure up to then has a name to show; the name
    // actually reserved replaces it below, and GLib frees the old copy.
    g_object_set_data_full(G_OBJECT(download), kShownName, g_strdup(name.c_str()), g_free);
    g_object_set_data_full(G_OBJECT(download), kSuggested, g_strdup(suggested ? suggested : ""), g_free);
    auto reserved = reserve_download_path(download_directory(), name);
    if (!reserved) {
        g_warning("download refused: %s", reserved.error().message.c_str());
        webkit_download_cancel(download);
        return TRUE;
    }
    const fs::path& dest = *reserved;
    g_object_set_data_full(G_OBJECT(download), kShownName, g_strdup(dest.filename().c_str()), g_free);
    g_object_set_data_full(G_OBJECT(download), kSavedPath, g_strdup(dest.c_str()), g_free);
    webkit_download_set_allow_overwrite(download, TRUE);  // the reserved empty file is ours
    webkit_download_set_destination(download, dest.c_str());
    return TRUE;
}

// A download that could not be written: what was written goes, and the page that started it
// is told, with the file's name (it shows the error to the user).
void on_download_failed(WebKitDownload* download, GError* error, gpointer) {
    std::string dest;
    if (const char* d = webkit_download_get_destination(download); d && *d) {
        // The destination may read back as a file URI or as a plain path; unlink needs the path.
        if (gchar* path = g_str_has_prefix(d, "file://") ? g_filename_from_uri(d, nullptr, nullptr) : nullptr) {
            dest = path;
            g_free(path);
        } else {
            dest = d;
        }
    }
    if (!dest.empty()) {
        ::unlink(dest.c_str());
        ::unlink((dest + ".wkdownload").c_str());  // WebKit's file while it writes
    }
    g_object_set_data(G_OBJECT(download), kFailed, GINT_TO_POINTER(1));
    const char* shown = static_cast<const char*>(g_object_get_data(G_OBJECT(download), kShownName));
    const std::string name = shown ? shown : "download";
    g_warning("download of %s failed: %s", name.c_str(), error ? error->message : "unknown error");
    WebKitWebView* view = webkit_download_get_web_view(download);
    if (!view) return;
    const std::string script = download_failed_script(name, error ? error->message : "");
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

// Emitted after "failed" too; a saved download: the page that started it learns its name and folder.
void on_download_finished(WebKitDownload* download, gpointer) {
    const char* path = static_cast<const char*>(g_object_get_data(G_OBJECT(download), kSavedPath));
    WebKitWebView* view = webkit_download_get_web_view(download);
    if (g_object_get_data(G_OBJECT(download), kFailed) || !path || !view) return;
    const char* suggested = static_cast<const char*>(g_object_get_data(G_OBJECT(download), kSuggested));
    const std::string script = download_notice_script(suggested ? suggested : "", path);
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), nullptr);
    g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), nullptr);
}

gboolean on_print(WebKitWebView* view, WebKitPrintOperation* operation, gpointer) {
    // gtk_widget_get_toplevel returns the topmost widget even when that is not a window, hence the
    // type test before the cast.
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    webkit_print_operation_run_dialog(operation, GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr);
    // TRUE tells WebKit that printing has been handled, so it shows no dialog of its own.
    return TRUE;
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
    // Other decisions, such as those on responses, keep WebKit's default; the cast below is right
    // only for these two types.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const gchar* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (!uri) return FALSE;
    const LinkAction what = outside_link_action(uri, type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
                                                webkit_navigation_action_is_user_gesture(action));
    if (what == LinkAction::Keep) return FALSE;
    webkit_policy_decision_ignore(decision);
    if (what == LinkAction::Refuse) {
        std::string shown(uri, std::min<std::size_t>(std::strlen(uri), 200));
        g_warning("link refused (not an http(s) or mailto link that the user followed): %s", shown.c_str());
        return TRUE;
    }
    GError* error = nullptr;
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(view));
    GAppLaunchContext* ctx = display ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)) : nullptr;
    if (!g_app_info_launch_default_for_uri(uri, ctx, &error)) {
        g_warning("no handler for a link: %s", error ? error->message : "unknown error");
        g_clear_error(&error);
    }
    if (ctx) g_object_unref(ctx);
    return TRUE;
}

}  // namespace

// Downloads are announced by the web context, printing and link decisions by a view, so the first
// signal is connected during init and the others for each window as it is created.
shell::Plugin downloads_plugin() {
    shell::Plugin p;
    p.name = "downloads";
    p.init = [](shell::App& app) -> tabulexa::Outcome {
        if (auto* ctx = static_cast<WebKitWebContext*>(app.native_web_context()))
            g_signal_connect(ctx, "download-started", G_CALLBACK(on_download_started), nullptr);
        app.on_window_created([](const std::shared_ptr<shell::Window>& w) {
            auto* view = static_cast<WebKitWebView*>(w->native_web_view());
            if (!view) return;
            g_signal_connect(view, "print", G_CALLBACK(on_print), nullptr);
            g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
        });
        return tabulexa::Unit{};
    };
    return p;
}

}  // namespace plugins
