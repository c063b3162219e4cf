// Reply bodies waiting for the page that asked for them: each is read once, by a request of our
// own scheme from the same web view, and dropped after a while if it never is.
#pragma once

#include <cstdint>
#include <map>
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
