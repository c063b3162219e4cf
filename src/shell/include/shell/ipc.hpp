// IPC between a page and the native side: one invocation in, exactly one reply out.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace shell {

using Json = nlohmann::json;

// Where a call came from, as the transport classified the calling page.
struct CallOrigin {
    enum class Kind { Local, Remote };
    Kind kind = Kind::Remote;
    std::string url;  // the calling page's URL

    bool is_local() const { return kind == Kind::Local; }
};

using Bytes = std::vector<std::uint8_t>;

// One call from a page. `payload` is the decoded JSON argument value, or raw bytes
// when the page passed an array buffer / typed array in place of the object.
struct Invocation {
    std::string command;       // exactly as the page sent it, e.g. "get_token", "plugin:window|close"
    std::string window_label;  // label of the calling window
    CallOrigin origin;
    std::variant<Json, Bytes> payload = Json::object();
    // For an allowed "plugin:" command: the scope values the permission check matched.
    std::vector<std::string> allow_scopes;
    std::vector<std::string> deny_scopes;

    const Json* json() const { return std::get_if<Json>(&payload); }
    bool is_bytes() const { return std::holds_alternative<Bytes>(payload); }
};

namespace detail {
struct ReplySink {
    virtual ~ReplySink() = default;
    // Called at most once, from any thread; implementations deliver on the main thread.
    virtual void deliver(bool ok, Json value) = 0;
};
}  // namespace detail

// Single-use reply channel. Movable, copyable handles share one channel; the first
// resolve/reject uses it up and later calls are ignored. If the last handle goes away
// unused, the call is rejected with "the command produced no reply", so every call gets
// exactly one answer. Safe to use from any thread.
class Reply {
public:
    Reply() = default;
    explicit Reply(std::shared_ptr<detail::ReplySink> sink);

    void resolve(Json value) const;
    void reject(std::string message) const;
    bool used() const;

private:
    struct Channel;
    std::shared_ptr<Channel> channel_;
};

}  // namespace shell
