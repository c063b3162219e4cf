// The single-use reply channel shared by copies of one Reply.
#include <atomic>

#include "shell/ipc.hpp"

namespace shell {

struct Reply::Channel {
    explicit Channel(std::shared_ptr<detail::ReplySink> s) : sink(std::move(s)) {}
    ~Channel() {
        if (!used.exchange(true) && sink) {
            try {
                sink->deliver(false, Json("the command produced no reply"));
            } catch (...) {
            }
        }
    }
    void send(bool ok, Json value) {
        if (used.exchange(true) || !sink) return;
        sink->deliver(ok, std::move(value));
    }

    std::atomic<bool> used{false};
    std::shared_ptr<detail::ReplySink> sink;
};

Reply::Reply(std::shared_ptr<detail::ReplySink> sink) : channel_(std::make_shared<Channel>(std::move(sink))) {}

void Reply::resolve(Json value) const {
    if (channel_) channel_->send(true, std::move(value));
}

void Reply::reject(std::string message) const {
    if (channel_) channel_->send(false, Json(std::move(message)));
}

bool Reply::used() const { return !channel_ || channel_->used.load(); }

}  // namespace shell
