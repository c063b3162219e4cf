/*
 * Holds reply bodies in memory under generated names until the view they belong to takes them. put
 * stores a body, indexes it by age and starts its timer; take hands it out once, while expire and
 * drop_view discard it. Single removals go through erase, which keeps both maps, the byte count
 * and the timers in step.
 */
#include "gtk_reply_bodies.hpp"

#include "dispatch.hpp"

namespace shell::core {

namespace {

constexpr guint kUnreadSeconds = 120;

struct Expiry {
    ReplyBodies* owner;
    std::string name;
};

}  // namespace

ReplyBodies::~ReplyBodies() {
    for (auto& [name, entry] : entries_)
        if (entry.timer) g_source_remove(entry.timer);
}

// The oldest bodies make room first. One larger than most_bytes_ empties the store and is still
// kept.
std::string ReplyBodies::put(Body body, WebKitWebView* view) {
    while (!by_age_.empty() && bytes_ + body.size > most_bytes_) erase(entries_.find(by_age_.begin()->second));
    std::string name = make_key();
    auto* expiry = new Expiry{this, name};
    const guint timer = g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, kUnreadSeconds, expire, expiry,
                                                   [](gpointer p) { delete static_cast<Expiry*>(p); });
    const std::size_t size = body.size;
    bytes_ += size;
    const std::uint64_t age = next_age_++;
    by_age_.emplace(age, name);
    entries_.emplace(name, Entry{std::move(body), view, size, timer, age});
    return name;
}

ReplyBodies::Entries::iterator ReplyBodies::erase(Entries::iterator it) {
    if (it->second.timer) g_source_remove(it->second.timer);
    by_age_.erase(it->second.age);
    bytes_ -= it->second.size;
    return entries_.erase(it);
}

gboolean ReplyBodies::expire(gpointer data) {
    auto* expiry = static_cast<Expiry*>(data);
    ReplyBodies& owner = *expiry->owner;
    auto it = owner.entries_.find(expiry->name);
    if (it != owner.entries_.end()) {
        it->second.timer = 0;  // this source ends as it returns
        owner.erase(it);
    }
    return G_SOURCE_REMOVE;
}

std::optional<Body> ReplyBodies::take(std::string_view name, WebKitWebView* view) {
    auto it = entries_.find(name);
    // For another view the name counts as unknown, and the entry stays for its own.
    if (it == entries_.end() || it->second.view != view) return std::nullopt;
    Body body = std::move(it->second.body);
    erase(it);
    return body;
}

void ReplyBodies::drop_view(WebKitWebView* view) {
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->second.view == view) it = erase(it);
        else ++it;
    }
}

}  // namespace shell::core
