// The single-use reply channel shared by copies of one Reply.
#include <atomic>

#include "shell/ipc.hpp"

namespace shell {

// Shared by all copies of a Reply. When the last copy goes without an answer, the destructor sends
// a rejection, so the caller is not left waiting.
struct Reply::Channel {
    explicit Channel(std::shared_ptr<detail::ReplySink> s) : sink(std::move(s)) {}
    ~Channel() {
        if (!used.exchange(true) && sink) {
            // An exception leaving a destructor would end the program.
            try {
                sink->deliver(false, Json("the command produced no reply"));
            } catch (...) {
            }
        }
    }
    void send(bool ok, Json value) {
        // The exchange lets exactly one answer through, even from competing threads; later ones
        // are dropped silently.
        if (used.exchange(true) || !sink) return;
        sink->deliver(ok, std::move(value));
    }
    void send_body(Body body) {
        if (used.exchange(true) || !sink) return;
        sink->deliver_body(std::move(body));
    }

    std::atomic<bool> used{false};
    std::shared_ptr<detail::ReplySink> sink;
};

Reply::Reply(std::shared_ptr<detail::ReplySink> sink) : channel_(std::make_shared<Channel>(std::move(sink))) {}

void Reply::resolve(Json value) const {
    if (channel_) channel_->send(true, std::move(value));
}

void Reply::resolve_body(Body body) const {
    if (channel_) channel_->send_body(std::move(body));
}

Body Body::of(std::string bytes, std::string content_type) {
    // Moved to its final place before data() is taken: a short string keeps its bytes inside the
    // object, so an earlier pointer would dangle.
    auto held = std::make_shared<const std::string>(std::move(bytes));
    Body body;
    body.data = held->data();
    body.size = held->size();
    body.owner = std::move(held);
    body.content_type = std::move(content_type);
    return body;
}

void Reply::reject(std::string message) const {
    if (channel_) channel_->send(false, Json(std::move(message)));
}

// A Reply without a channel counts as used, as it can deliver nothing.
bool Reply::used() const { return !channel_ || channel_->used.load(); }

}  // namespace shell
