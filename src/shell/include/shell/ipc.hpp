// IPC between a page and the native side: one invocation in, exactly one reply out.
#pragma once

#include <cstddef>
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
    // True when the calling page takes a reply body (Reply::resolve_body) as it is.
    bool takes_body = false;
    // For an allowed "plugin:" command: the scope values the permission check matched.
    std::vector<std::string> allow_scopes;
    std::vector<std::string> deny_scopes;

    const Json* json() const { return std::get_if<Json>(&payload); }
    bool is_bytes() const { return std::holds_alternative<Bytes>(payload); }
};

// A reply handed to the page as it is (a response body), without a copy or a JSON envelope.
// `data` stays valid while `owner` lives.
struct Body {
    std::shared_ptr<const void> owner;
    const char* data = nullptr;
    std::size_t size = 0;
    std::string content_type;  // "application/json; charset=utf-8", "application/octet-stream"
    // A sealed memfd holding the bytes and a NUL after them (BodyFile), open while `owner` lives;
    // -1 for bytes in memory. The transport hands that file over instead of a sealed copy.
    int sealed_fd = -1;

    static Body of(std::string bytes, std::string content_type);
};

namespace detail {
struct ReplySink {
    virtual ~ReplySink() = default;
    // Called at most once (in all with deliver_body), from any thread; implementations deliver
    // on the main thread.
    virtual void deliver(bool ok, Json value) = 0;
    // A body: as a JSON string value unless the transport hands bodies over as they are.
    virtual void deliver_body(Body body) { deliver(true, Json(std::string(body.data, body.size))); }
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
    // Resolves with a body; only for a call whose Invocation::takes_body is set (elsewhere the
    // page receives the bytes as a JSON string, which suits UTF-8 text only).
    void resolve_body(Body body) const;
    void reject(std::string message) const;
    bool used() const;

private:
    struct Channel;
    std::shared_ptr<Channel> channel_;
};

}  // namespace shell
