// A small HTTP/1.1 server on 127.0.0.1 for tests: one thread per connection, one request
// per connection ("Connection: close").
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testing_support {

struct HttpRequest {
    std::string method;
    std::string target;  // path and query as sent
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
    std::string body;

    std::string header(const std::string& lower_name) const;
};

struct HttpResponse {
    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Sent in pieces of `chunk` bytes with `delay_ms` between them (0: at once).
    std::size_t chunk = 0;
    int delay_ms = 0;
    // Announce this Content-Length instead of the body's size (to cut a transfer short).
    long long declared_length = -1;
    // No Content-Length at all: the body ends when the connection closes.
    bool no_length = false;
};

class LoopbackServer {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;
    explicit LoopbackServer(Handler handler);
    ~LoopbackServer();

    std::uint16_t port() const { return port_; }
    std::string base(const std::string& host = "localhost") const;
    std::vector<HttpRequest> requests() const;
    // Connections closed by the client before the response was fully written.
    int aborted() const { return aborted_.load(); }

private:
    void serve(int fd);

    Handler handler_;
    int listen_fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> aborted_{0};
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::vector<std::thread> workers_;
    std::vector<HttpRequest> requests_;
};

}  // namespace testing_support
