// Reply bodies waiting for the page that asked for them: each is read once, by the same web view
// (taken by its web process, or as a request of our own scheme), and dropped after a while if it
// never is.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "shell/ipc.hpp"

namespace shell::core {

inline constexpr std::string_view kReplyBodyPath = "/__tabulexa/reply/";

class ReplyBodies {
public:
    ReplyBodies() = default;
    ReplyBodies(const ReplyBodies&) = delete;
    ReplyBodies& operator=(const ReplyBodies&) = delete;
    ~ReplyBodies();

    // Main thread only. Keeps `body` for `view`; returns the unguessable name it is read under.
    std::string put(Body body, WebKitWebView* view);
    // The body kept under `name` for `view`, which no one can read after this; none when there
    // is no such body for this web view.
    std::optional<Body> take(std::string_view name, WebKitWebView* view);
    // Answers a request for `path` if it names a reply body (true), with the body, or 404 when
    // there is none for this web view.
    bool serve(WebKitURISchemeRequest* request, std::string_view path);
    // Drops whatever `view` did not read.
    void drop_view(WebKitWebView* view);

private:
    struct Entry {
        Body body;
        WebKitWebView* view;
        guint timer;
    };
    static gboolean expire(gpointer data);

    std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace shell::core
