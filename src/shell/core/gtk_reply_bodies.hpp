// Reply bodies waiting for the page that asked for them: each is taken once, by the web process
// of the same web view, and dropped after a while if it never is. All of them together are
// bounded too: past the bound the oldest go first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "shell/ipc.hpp"

namespace shell::core {

class ReplyBodies {
public:
    static constexpr std::size_t kMostUnreadBytes = std::size_t{256} << 20;

    explicit ReplyBodies(std::size_t most_bytes = kMostUnreadBytes) : most_bytes_(most_bytes) {}
    ReplyBodies(const ReplyBodies&) = delete;
    ReplyBodies& operator=(const ReplyBodies&) = delete;
    ~ReplyBodies();

    // Main thread only. Keeps `body` for `view`, dropping the oldest bodies while those kept would
    // hold more than the bound (a body larger than the bound is kept alone); returns the
    // unguessable name it is taken under.
    std::string put(Body body, WebKitWebView* view);
    // The body kept under `name` for `view`, which no one can take after this; none when there
    // is no such body for this web view.
    std::optional<Body> take(std::string_view name, WebKitWebView* view);
    // Drops whatever `view` did not take.
    void drop_view(WebKitWebView* view);

    std::size_t bytes() const { return bytes_; }

private:
    struct Entry {
        Body body;
        WebKitWebView* view;
        std::size_t size;  // counted in bytes_
        guint timer;       // 0 once it has fired
        std::uint64_t age;
    };
    using Entries = std::map<std::string, Entry, std::less<>>;
    static gboolean expire(gpointer data);
    // Forgets `it`: its timer, its place among the oldest and its bytes. Returns what follows it.
    Entries::iterator erase(Entries::iterator it);

    Entries entries_;
    std::map<std::uint64_t, std::string> by_age_;  // the names, oldest first
    std::uint64_t next_age_ = 0;
    std::size_t bytes_ = 0;
    std::size_t most_bytes_;
};

}  // namespace shell::core
