// A window whose web process ended unexpectedly: its page is loaded again; a second end soon
// after the first is reported in a native dialog, which the dead page cannot show.
#include "gtk_app.hpp"
#include "dispatch.hpp"

namespace shell::core {

namespace {

// Two ends of the web process closer together than this are not recovered automatically.
constexpr std::int64_t kRepeatedEndUs = 60 * G_USEC_PER_SEC;

// Set for the page's script in the page loaded after a recovery.
constexpr const char* kRecoveredScript = "window.__TABULEXA_PAGE_RECOVERED__ = true;";

constexpr const char* kFailedTitle = "Η σελίδα σταμάτησε";
constexpr const char* kFailedText = "Η σελίδα του παραθύρου σταμάτησε απρόσμενα δύο φορές σε λίγο χρόνο.";
constexpr const char* kFailedDetail =
    "Κλείστε το παράθυρο και ανοίξτε το ξανά ή δοκιμάστε να φορτώσετε ξανά τη σελίδα.";
enum FailedChoice { kReload = 1, kClose = 2 };

}  // namespace

void WindowImpl::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                           gpointer self) {
    auto* window = static_cast<WindowImpl*>(self);
    // An end we asked for ourselves is not a failure of the page.
    if (window->destroyed_ || reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    const std::int64_t now = g_get_monotonic_time();
    const bool repeated = window->last_page_end_us_ && now - *window->last_page_end_us_ < kRepeatedEndUs;
    window->last_page_end_us_ = now;
    g_warning("the web process of window %s ended unexpectedly (%s)", window->label_.c_str(),
              reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit" : "crash");
    if (repeated) window->show_page_failed();
    else window->recover_page();
}

void WindowImpl::recover_page() {
    if (destroyed_ || !view_) return;
    if (content_ && !recovered_script_) {
        std::string pattern = std::string(kAppOrigin) + "/*";
        const char* allow[] = {pattern.c_str(), nullptr};
        recovered_script_ = webkit_user_script_new(kRecoveredScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
        webkit_user_content_manager_add_script(content_, recovered_script_);
    }
    webkit_web_view_reload(view_);
}

void WindowImpl::page_recovered() {
    if (!recovered_script_) return;
    if (content_) webkit_user_content_manager_remove_script(content_, recovered_script_);
    webkit_user_script_unref(recovered_script_);
    recovered_script_ = nullptr;
}

void WindowImpl::show_page_failed() {
    if (destroyed_ || !window_ || failed_dialog_) return;
    GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(window_), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s", kFailedText);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", kFailedDetail);
    gtk_window_set_title(GTK_WINDOW(dialog), kFailedTitle);
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "Επαναφόρτωση", kReload, "Κλείσιμο", kClose, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), kClose);
    failed_dialog_ = dialog;
    auto* self = new std::weak_ptr<WindowImpl>(weak_from_this());
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkDialog* d, int choice, gpointer data) {
            auto window = static_cast<std::weak_ptr<WindowImpl>*>(data)->lock();
            gtk_widget_destroy(GTK_WIDGET(d));
            if (!window || window->destroyed_) return;
            window->failed_dialog_ = nullptr;
            if (choice == kReload) window->recover_page();
            else if (window->window_) gtk_widget_destroy(window->window_);
        }),
        self, [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<WindowImpl>*>(data); }, GConnectFlags(0));
    gtk_widget_show_all(dialog);
    gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), kClose));
    gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace shell::core
