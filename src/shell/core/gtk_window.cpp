// One top-level GTK window holding one WebKit web view.
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>

#include <gio/gunixfdlist.h>

#include "app_impl.hpp"
#include "dispatch.hpp"
#include "runtime.hpp"
#include "sealed_file.hpp"

namespace shell::core {

namespace {

// Answers one call of the page script through WebKit's reply object, on the main thread, in one
// of the three forms the page script's invoke() reads (docs/reply-road.md):
// - envelope: the JSON text {"ok":true,"value":...} or {"ok":false,"error":...}, for every value
//   and every failure;
// - taken body: the envelope {"ok":true,"body":"<name>"}, the body kept in ReplyBodies until the
//   page's web process takes it in a sealed copy (on_user_message); only for a call that asked
//   for a body, which the page script does only where our extension is loaded;
// - plain text: a UTF-8 JSON body of any other call, as the object {ok: true, text} with the text
//   as a string value, not escaped into an envelope; a body that is not such a text goes as an
//   envelope of its text.
class WebKitReplySink final : public detail::ReplySink {
public:
    WebKitReplySink(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
    // Set before the call runs: the page reads reply bodies of the window's own web view.
    void take_bodies_for(std::weak_ptr<WindowImpl> window) { body_window_ = std::move(window); }

    void deliver_body(Body body) override {
        if (body_window_.expired()) {
            if (is_utf8_json(body)) {
                deliver_text(std::move(body));
                return;
            }
            ReplySink::deliver_body(std::move(body));
            return;
        }
        // Taken body: the envelope only names it.
        auto held = std::make_shared<Body>(std::move(body));
        send([held, window = body_window_]() -> std::string {
            auto w = window.lock();
            if (!w || w->destroyed() || !w->web_view()) return R"({"ok":false,"error":"the window is closed"})";
            std::string name = w->app().reply_bodies().put(std::move(*held), w->web_view());
            return R"({"ok":true,"body":")" + name + "\"}";
        });
    }
    ~WebKitReplySink() override {
        if (reply_) send(Json{{"ok", false}, {"error", "the command produced no reply"}}.dump());
    }
    void deliver(bool ok, Json value) override {
        Json answer = Json::object();
        answer["ok"] = ok;
        answer[ok ? "value" : "error"] = std::move(value);
        send(answer.dump(-1, ' ', false, Json::error_handler_t::replace));
    }

private:
    static bool is_utf8_json(const Body& body) {
        return body.content_type.starts_with("application/json") &&
               (body.size == 0 || g_utf8_validate_len(body.data, static_cast<gsize>(body.size), nullptr));
    }
    // Plain text: a JSON text the page takes as a string value, as it is: no envelope to escape
    // it into and parse again. The page script knows this reply by its form, an object.
    void deliver_text(Body body) {
        auto held = std::make_shared<Body>(std::move(body));
        send_value([held](JSCContext* context) {
            auto* owner = new std::shared_ptr<Body>(held);
            GBytes* bytes = g_bytes_new_with_free_func(
                held->data, held->size, [](gpointer p) { delete static_cast<std::shared_ptr<Body>*>(p); }, owner);
            JSCValue* text = jsc_value_new_string_from_bytes(context, bytes);
            g_bytes_unref(bytes);
            JSCValue* ok = jsc_value_new_boolean(context, TRUE);
            JSCValue* answer = jsc_value_new_object(context, nullptr, nullptr);
            jsc_value_object_set_property(answer, "ok", ok);
            jsc_value_object_set_property(answer, "text", text);
            g_object_unref(ok);
            g_object_unref(text);
            return answer;
        });
    }
    void send(std::string text) {
        send([text = std::move(text)]() mutable { return std::move(text); });
    }
    // `make_text` runs on the main thread.
    void send(std::function<std::string()> make_text) {
        send_value([make_text = std::move(make_text)](JSCContext* context) {
            const std::string text = make_text();
            return jsc_value_new_string(context, text.c_str());
        });
    }
    // `make_value` runs on the main thread and returns a new reference.
    void send_value(std::function<JSCValue*(JSCContext*)> make_value) {
        WebKitScriptMessageReply* reply = reply_;
        JSCContext* context = context_;
        reply_ = nullptr;
        context_ = nullptr;
        if (!reply) return;
        auto finish = [reply, context, make_value = std::move(make_value)] {
            JSCValue* value = make_value(context);
            webkit_script_message_reply_return_value(reply, value);
            g_object_unref(value);
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        };
        if (on_main_thread()) finish();
        else post_main(std::move(finish));
    }

    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
    std::weak_ptr<WindowImpl> body_window_;
};

}  // namespace

WindowImpl::WindowImpl(AppImpl& app, std::string label, bool bridge)
    : app_(app), label_(std::move(label)), bridge_(bridge) {}

WindowImpl::~WindowImpl() {
    if (recovered_script_) webkit_user_script_unref(recovered_script_);
    if (content_) g_object_unref(content_);
}

void WindowImpl::create(const WindowConfig& config) {
    content_ = webkit_user_content_manager_new();
    if (bridge_) {
        self_ref_ = new std::weak_ptr<WindowImpl>(weak_from_this());
        webkit_user_content_manager_register_script_message_handler_with_reply(content_, "tabulexa", nullptr);
        g_signal_connect_data(content_, "script-message-with-reply-received::tabulexa", G_CALLBACK(on_message),
                              self_ref_,
                              [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<WindowImpl>*>(data); },
                              GConnectFlags(0));
        for (const std::string& script : app_.page_scripts_for(label_)) add_script(script);
    }

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* w = GTK_WINDOW(window_);
    gtk_window_set_title(w, config.title.c_str());
    gtk_window_set_default_size(w, static_cast<int>(std::lround(config.width)), static_cast<int>(std::lround(config.height)));
    GdkGeometry geometry{};
    int hints = 0;
    if (config.min_width || config.min_height) {
        geometry.min_width = static_cast<int>(std::lround(config.min_width.value_or(0)));
        geometry.min_height = static_cast<int>(std::lround(config.min_height.value_or(0)));
        hints |= GDK_HINT_MIN_SIZE;
    }
    if (config.max_width || config.max_height) {
        geometry.max_width = static_cast<int>(std::lround(config.max_width.value_or(G_MAXSHORT)));
        geometry.max_height = static_cast<int>(std::lround(config.max_height.value_or(G_MAXSHORT)));
        hints |= GDK_HINT_MAX_SIZE;
    }
    if (hints) gtk_window_set_geometry_hints(w, nullptr, &geometry, GdkWindowHints(hints));
    gtk_window_set_resizable(w, config.resizable);
    gtk_window_set_decorated(w, config.decorations);
    gtk_window_set_deletable(w, config.closable);
    gtk_window_set_accept_focus(w, config.focus);
    gtk_window_set_focus_on_map(w, config.focus);
    if (config.center) gtk_window_set_position(w, GTK_WIN_POS_CENTER);
    const Icon& icon = app_.context().default_icon;
    if (icon.rgba && icon.width && icon.height) {
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                     static_cast<int>(icon.height), static_cast<int>(icon.width * 4),
                                                     nullptr, nullptr);
        gtk_window_set_icon(w, pixbuf);
        g_object_unref(pixbuf);
    }
    if (config.maximized) gtk_window_maximize(w);

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app_.web_context(), "user-content-manager",
                                         content_, "is-controlled-by-automation", app_.automation() ? TRUE : FALSE,
                                         nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, app_.automation());
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "user-message-received", G_CALLBACK(on_user_message), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    webkit_web_view_load_uri(view_, app_url(config.url).c_str());
    if (config.visible) {
        gtk_widget_show_all(window_);
        if (config.focus) gtk_window_present(w);
    } else {
        gtk_widget_show(GTK_WIDGET(view_));
    }
}

void WindowImpl::add_script(const std::string& source) {
    if (!content_ || !bridge_) return;
    std::string pattern = std::string(kAppOrigin) + "/*";
    const char* allow[] = {pattern.c_str(), nullptr};
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content_, script);
    webkit_user_script_unref(script);
}

void WindowImpl::on_destroy(GtkWidget*, gpointer self) {
    auto* window = static_cast<WindowImpl*>(self);
    if (window->destroyed_) return;
    window->destroyed_ = true;
    if (window->view_) {
        g_signal_handlers_disconnect_by_data(window->view_, window);
        window->app_.reply_bodies().drop_view(window->view_);
    }
    window->window_ = nullptr;
    window->view_ = nullptr;
    std::string label = window->label_;
    window->app_.window_destroyed(label);  // may release the last reference to `window`
}

void WindowImpl::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    auto* window = static_cast<WindowImpl*>(self);
    if (event != WEBKIT_LOAD_FINISHED || window->destroyed_) return;
    window->page_recovered();
    const char* uri = webkit_web_view_get_uri(view);
    window->app_.page_loaded(window->label_, uri ? uri : "");
}

// The web process asks for a reply body ("take", its name) for the page it shows; it gets the body
// in a sealed file ("body", the content type), or "refused" with the reason.
gboolean WindowImpl::on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer self) {
    if (std::string_view(webkit_user_message_get_name(message)) != "take") return FALSE;
    auto* window = static_cast<WindowImpl*>(self);
    auto refuse = [message](const std::string& why) {
        webkit_user_message_send_reply(message, webkit_user_message_new("refused", g_variant_new_string(why.c_str())));
        return TRUE;
    };
    GVariant* params = webkit_user_message_get_parameters(message);
    const char* uri = webkit_web_view_get_uri(view);
    // Only a page of our own origin, and only a body kept for this very web view.
    if (window->destroyed_ || !params || !g_variant_is_of_type(params, G_VARIANT_TYPE_STRING) || !uri ||
        !is_app_page(uri))
        return refuse("the reply could not be read");
    std::optional<Body> body = window->app_.reply_bodies().take(g_variant_get_string(params, nullptr), view);
    if (!body) return refuse("the reply could not be read");
    // A body written into a sealed file of its own goes as that file; any other in a sealed copy.
    auto duplicate = [](int fd) -> tabulexa::Result<UniqueFd> {
        UniqueFd copy(fcntl(fd, F_DUPFD_CLOEXEC, 0));
        if (!copy) return tabulexa::fail(std::strerror(errno));
        return copy;
    };
    auto file = body->sealed_fd >= 0 && is_sealed(body->sealed_fd) ? duplicate(body->sealed_fd)
                                                                    : sealed_copy(body->data, body->size);
    if (!file) return refuse("the reply could not be read: " + file.error().message);
    int fd = file->release();
    GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);  // takes the descriptor
    WebKitUserMessage* answer =
        webkit_user_message_new_with_fd_list("body", g_variant_new_string(body->content_type.c_str()), fds);
    g_object_unref(fds);  // the message holds the list now: the descriptor goes with the message
    webkit_user_message_send_reply(message, answer);
    return TRUE;
}

gboolean WindowImpl::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                gpointer self) {
    auto window = static_cast<std::weak_ptr<WindowImpl>*>(self)->lock();
    auto sink = std::make_shared<WebKitReplySink>(reply, jsc_value_get_context(value));
    Reply answer(sink);
    if (!window || window->destroyed_) {
        answer.reject("the window is closed");
        return TRUE;
    }
    if (!jsc_value_is_string(value)) {
        answer.reject("invalid IPC message: not a JSON text");
        return TRUE;
    }
    char* text = jsc_value_to_string(value);
    auto call = parse_call(text ? text : "", window->app_.key());
    g_free(text);
    if (!call) {
        answer.reject(call.error().message);
        return TRUE;
    }
    Invocation invocation;
    if (call->takes_body) {
        sink->take_bodies_for(window);
        invocation.takes_body = true;
    }
    invocation.command = std::move(call->command);
    invocation.window_label = window->label_;
    const char* uri = webkit_web_view_get_uri(window->view_);
    invocation.origin = classify_origin(uri ? uri : "", call->key_ok);
    invocation.payload = std::move(call->payload);
    dispatch(window->app_, window->app_.groups(), window->app_.invoke_handler(), std::move(invocation), answer);
    return TRUE;
}

void WindowImpl::eval(const std::string& script) {
    if (!on_main_thread()) {
        auto self = shared_from_this();
        post_main([self, script] { self->eval(script); });
        return;
    }
    if (destroyed_ || !view_) return;
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

void WindowImpl::call_page_callback(std::uint64_t id, const Json& payload) {
    eval("window.__TABULEXA__ && window.__TABULEXA__.runCallback(" + std::to_string(id) + ", " +
         payload.dump(-1, ' ', false, Json::error_handler_t::replace) + ");");
}

std::string WindowImpl::url() const {
    if (destroyed_ || !view_) return {};
    const char* uri = webkit_web_view_get_uri(view_);
    return uri ? uri : "";
}

}  // namespace shell::core
