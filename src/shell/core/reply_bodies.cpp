/*
 * Holds reply bodies in a map under generated names until the web view they were meant for fetches
 * them. put() stores a body and starts its timer; after that take(), the timer or drop_view()
 * removes it, whichever comes first. serve() is take() wrapped in a response for a URI scheme
 * request. Each entry and its timer must end together, because the timer's data points back to
 * this object.
 */
#include "reply_bodies.hpp"

#include <libsoup/soup.h>

#include "dispatch.hpp"

namespace shell::core {

namespace {

constexpr guint kUnreadSeconds = 120;

struct Expiry {
    ReplyBodies* owner;
    std::string name;
};

void finish_not_found(WebKitURISchemeRequest* request) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such reply");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

}  // namespace

ReplyBodies::~ReplyBodies() {
    // A timer left running would call expire() with a dangling owner.
    for (auto& [name, entry] : entries_) g_source_remove(entry.timer);
}

std::string ReplyBodies::put(Body body, WebKitWebView* view) {
    std::string name = make_key();
    auto* expiry = new Expiry{this, name};
    // GLib runs the deleter whenever the source goes, whether it fired or was removed, so nothing
    // else frees the Expiry.
    const guint timer = g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, kUnreadSeconds, expire, expiry,
                                                   [](gpointer p) { delete static_cast<Expiry*>(p); });
    entries_.insert_or_assign(name, Entry{std::move(body), view, timer});
    return name;
}

gboolean ReplyBodies::expire(gpointer data) {
    auto* expiry = static_cast<Expiry*>(data);
    // No g_source_remove() here: the return value below ends the source, and the Expiry stays
    // valid until then.
    expiry->owner->entries_.erase(expiry->name);
    return G_SOURCE_REMOVE;
}

std::optional<Body> ReplyBodies::take(std::string_view name, WebKitWebView* view) {
    auto it = entries_.find(name);
    // A request from another view leaves the entry and its timer untouched, so the right view can
    // still read it.
    if (it == entries_.end() || it->second.view != view) return std::nullopt;
    Entry entry = std::move(it->second);
    entries_.erase(it);
    g_source_remove(entry.timer);
    return std::move(entry.body);
}

bool ReplyBodies::serve(WebKitURISchemeRequest* request, std::string_view path) {
    if (!path.starts_with(kReplyBodyPath)) return false;
    // "/__tabulexa/reply/abc" looks up "abc".
    std::optional<Body> body = take(path.substr(kReplyBodyPath.size()), webkit_uri_scheme_request_get_web_view(request));
    if (!body) {
        finish_not_found(request);
        return true;
    }
    // The bytes are not copied. This heap-held shared_ptr keeps them alive until GLib releases the
    // GBytes, which may be well after this method returns.
    auto* owner = new std::shared_ptr<const void>(std::move(body->owner));
    GBytes* bytes = g_bytes_new_with_free_func(body->data, body->size,
                                               [](gpointer p) { delete static_cast<std::shared_ptr<const void>*>(p); },
                                               owner);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    // The stream holds its own reference.
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(body->size));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response, body->content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", body->content_type.c_str());
    soup_message_headers_replace(headers, "Cache-Control", "no-store");
    // The response takes ownership of the headers, so they are not freed here.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    return true;
}

void ReplyBodies::drop_view(WebKitWebView* view) {
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->second.view == view) {
            g_source_remove(it->second.timer);
            // erase() invalidates the iterator and returns the next one, hence no increment in
            // this branch.
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace shell::core
