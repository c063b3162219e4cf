// The HTTP client the pages drive (libcurl): admitted requests by resource id, one cookie
// jar for the process.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/app.hpp"

namespace plugins {

struct HttpRequestConfig {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> body;
    long max_redirections = 20;
    long connect_timeout_ms = 0;  // 0: libcurl's default
};

struct HttpResponseHead {
    int status = 0;
    std::string status_text;
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
};

// Decodes a data URL ("data:[<type>][;base64],<data>"): media type and bytes.
tabulexa::Result<std::pair<std::string, std::string>> decode_data_url(const std::string& url);

// The standard reason phrase of a status code ("" when unknown).
std::string reason_phrase(int status);

class HttpClient {
public:
    // Loads the cookie jar from `cookie_file` when it exists; saves to it as cookies change.
    // A reply body longer than `max_body_bytes` fails its request, as a dropped connection does.
    // When libcurl cannot make its handles, every request is refused with that error.
    explicit HttpClient(std::filesystem::path cookie_file, std::uint64_t max_body_bytes = kDefaultMaxBody);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Admits a request: http(s) URLs must pass the scope, data URLs are answered from their
    // content, other schemes are refused. Returns the resource id, or the refusal.
    tabulexa::Result<std::uint64_t> fetch(const HttpRequestConfig& config, const std::vector<std::string>& allow_scopes,
                                          const std::vector<std::string>& deny_scopes);

    // The head, or why the request failed.
    using HeadCallback = std::function<void(tabulexa::Result<HttpResponseHead> head)>;
    // The body, sealed in a file of its own (shell::BodyFile), is the callee's to keep; or why
    // the request failed.
    using BodyCallback = std::function<void(tabulexa::Result<shell::Body> body)>;

    // Performs the request on a worker thread; `done` runs once, on that thread (or inline
    // for an immediate error), when the status and headers are known or the request failed.
    void send(std::uint64_t rid, HeadCallback done);
    // `done` runs once with the whole body when the transfer has finished; the resource is
    // released afterwards.
    void read_body(std::uint64_t rid, BodyCallback done);
    // Aborts the request; pending callbacks get "request cancelled". Unknown ids are ignored.
    void cancel(std::uint64_t rid);
    // Cancels everything under way and waits for the workers.
    void shutdown();

    const std::filesystem::path& cookie_file() const { return cookie_file_; }

    struct Request;

    static constexpr std::uint64_t kDefaultMaxBody = std::uint64_t{64} << 20;
    // The failure of a request whose body passed the limit.
    std::string body_too_long_error() const;

private:
    std::shared_ptr<Request> find(std::uint64_t rid);
    void perform(const std::shared_ptr<Request>& req);
    void save_cookies_if_changed(void* easy);
    void reap();

    std::filesystem::path cookie_file_;
    std::uint64_t max_body_;
    void* share_ = nullptr;  // CURLSH*
    std::string unusable_;   // why no request can be made, empty when they can
    std::mutex share_locks_[8];
    std::mutex cookie_save_mutex_;
    std::string saved_cookies_;

    std::mutex mutex_;
    std::uint64_t next_rid_ = 1;
    std::map<std::uint64_t, std::shared_ptr<Request>> requests_;
    struct Worker;
    std::vector<std::unique_ptr<Worker>> workers_;
    bool stopping_ = false;

    friend struct ShareLock;
};

shell::Plugin http_plugin();

}  // namespace plugins
