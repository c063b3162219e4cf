/*
 * Serves HTTP over plain sockets so that tests can talk to a real peer. The constructor listens
 * and starts an acceptor thread, which gives each connection its own worker; serve() reads one
 * request, records it, asks the handler for a response, writes it and closes. mutex_ guards the
 * worker list and the recorded requests, but the handler runs outside it and possibly on several
 * threads at once, so it must protect its own state. The destructor sets stop_ and waits for all
 * of these threads.
 */
#include "loopback_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>

namespace testing_support {

// The comparison is exact, so the name must be passed in lower case, as serve() stores it. The
// first match wins, and a missing header looks like an empty one.
std::string HttpRequest::header(const std::string& lower_name) const {
    for (const auto& [k, v] : headers)
        if (k == lower_name) return v;
    return {};
}

LoopbackServer::LoopbackServer(Handler handler) : handler_(std::move(handler)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which is read back below, so parallel test runs do
    // not collide.
    addr.sin_port = 0;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 64) != 0)
        throw std::runtime_error("loopback server: cannot listen");
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] {
        while (!stop_) {
            pollfd p{listen_fd_, POLLIN, 0};
            // The 50 ms limit makes the loop look at stop_ regularly; a blocking accept would keep
            // the destructor waiting for another connection.
            if (::poll(&p, 1, 50) <= 0) continue;
            int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::lock_guard lock(mutex_);
            workers_.emplace_back([this, fd] { serve(fd); });
        }
    });
}

LoopbackServer::~LoopbackServer() {
    stop_ = true;
    // The acceptor has to end first, so that no worker is added after the list is taken. The
    // workers are then joined without the mutex, because serve() locks it to record its request.
    acceptor_.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        workers.swap(workers_);
    }
    for (auto& t : workers) t.join();
    ::close(listen_fd_);
}

std::string LoopbackServer::base(const std::string& host) const {
    return "http://" + host + ":" + std::to_string(port_);
}

std::vector<HttpRequest> LoopbackServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

namespace {

bool send_all(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        // MSG_NOSIGNAL turns a connection closed by the client into an error return; otherwise
        // SIGPIPE would end the test process. A send may take only part of the data, hence the
        // loop.
        ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

}  // namespace

void LoopbackServer::serve(int fd) {
    std::string data;
    char buf[65536];
    std::size_t head_end = std::string::npos;
    // Returns false when the client closes, fails or stays silent for 10 seconds.
    auto read_more = [&] {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) return false;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        data.append(buf, static_cast<std::size_t>(n));
        return true;
    };
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos)
        if (!read_more()) {
            ::close(fd);
            return;
        }
    HttpRequest req;
    {
        std::string head = data.substr(0, head_end);
        // `pos` stays on the line break before the next header. For "GET / HTTP/1.1" it is 14, so
        // the first header starts at 16; the spaces at 3 and 5 give the target "/".
        std::size_t pos = head.find("\r\n");
        std::string line = head.substr(0, pos);
        auto sp1 = line.find(' '), sp2 = line.rfind(' ');
        req.method = line.substr(0, sp1);
        req.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
        while (pos != std::string::npos && pos < head.size()) {
            std::size_t next = head.find("\r\n", pos + 2);
            std::string h = head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
            if (auto c = h.find(':'); c != std::string::npos) {
                std::string v = h.substr(c + 1);
                while (!v.empty() && v.front() == ' ') v.erase(0, 1);
                req.headers.emplace_back(lower(h.substr(0, c)), v);
            }
            pos = next;
        }
    }
    std::size_t want = 0;
    if (auto cl = req.header("content-length"); !cl.empty()) want = std::stoul(cl);
    // The 4 is the blank line's length: with the head ending at 100 and a length of 5, reading
    // goes on until 109 bytes are there. If the client stops early, the handler gets the shorter
    // body.
    while (data.size() - head_end - 4 < want)
        if (!read_more()) break;
    req.body = data.substr(head_end + 4, want);
    {
        std::lock_guard lock(mutex_);
        // Recorded before the handler runs, so a test that has seen the response also finds the
        // request.
        requests_.push_back(req);
    }
    HttpResponse res = handler_(req);
    std::string out = "HTTP/1.1 " + std::to_string(res.status) + " " + res.reason + "\r\n";
    bool has_length = false;
    for (const auto& [k, v] : res.headers) {
        out += k + ": " + v + "\r\n";
        if (lower(k) == "content-length") has_length = true;
    }
    if (!has_length && !res.no_length)
        out += "Content-Length: " +
               std::to_string(res.declared_length >= 0 ? static_cast<std::size_t>(res.declared_length) : res.body.size()) +
               "\r\n";
    out += "Connection: close\r\n\r\n";
    bool ok = send_all(fd, out.data(), out.size());
    if (ok && req.method != "HEAD") {
        if (res.chunk == 0) {
            ok = send_all(fd, res.body.data(), res.body.size());
        } else {
            // The last piece may be shorter: a 10-byte body with a chunk of 4 goes out as 4, 4 and
            // 2. Stopping the server ends a slow response here without counting it as aborted.
            for (std::size_t off = 0; ok && off < res.body.size() && !stop_; off += res.chunk) {
                ok = send_all(fd, res.body.data() + off, std::min(res.chunk, res.body.size() - off));
                if (res.delay_ms) std::this_thread::sleep_for(std::chrono::milliseconds(res.delay_ms));
            }
        }
    }
    if (!ok) aborted_++;
    ::shutdown(fd, SHUT_WR);
    // Drain until the client closes, so it sees the whole response.
    pollfd p{fd, POLLIN, 0};
    // What arrives is thrown away. A client that keeps the connection open but silent holds the
    // worker for 200 ms at most.
    while (::poll(&p, 1, 200) > 0 && ::recv(fd, buf, sizeof buf, 0) > 0) {
    }
    ::close(fd);
}

}  // namespace testing_support
