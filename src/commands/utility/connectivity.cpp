#include "commands/utility/connectivity.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#ifndef TABULEXA_PROBE_HOST_1
#error "TABULEXA_PROBE_HOST_1 must name the first connectivity-probe host"
#endif
#ifndef TABULEXA_PROBE_HOST_2
#error "TABULEXA_PROBE_HOST_2 must name the second connectivity-probe host"
#endif

namespace {

using Clock = std::chrono::steady_clock;

// One TCP connect that gives up at `deadline`; true when the peer accepted.
bool connect_before(const addrinfo& ai, Clock::time_point deadline) {
    const int fd = socket(ai.ai_family, ai.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai.ai_protocol);
    if (fd < 0) return false;
    bool connected = connect(fd, ai.ai_addr, ai.ai_addrlen) == 0;
    if (!connected && errno == EINPROGRESS) {
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) break;
            pollfd p{fd, POLLOUT, 0};
            const int ready = poll(&p, 1, static_cast<int>(left));
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 1) {
                int error = 0;
                socklen_t len = sizeof error;
                connected = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
            }
            break;
        }
    }
    close(fd);
    return connected;
}

}  // namespace

bool probe_host(const std::string& host, const std::string& port, std::chrono::milliseconds limit) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &list) != 0 || !list) return false;
    const auto deadline = Clock::now() + limit;
    bool connected = false;
    for (addrinfo* ai = list; ai && !connected && Clock::now() < deadline; ai = ai->ai_next) {
        connected = connect_before(*ai, deadline);
    }
    freeaddrinfo(list);
    return connected;
}

bool probe_hosts(const std::vector<std::string>& hosts, const std::string& port) {
    for (const auto& host : hosts) {
        if (probe_host(host, port, kProbeConnectLimit)) return true;
    }
    return false;
}

bool check_online() {
    std::string port = "80";
#ifdef TABULEXA_TESTING
    // Test builds may move the probes off port 80.
    if (const char* p = std::getenv("TABULEXA_PROBE_PORT"); p && *p) port = p;
#endif
    return probe_hosts({TABULEXA_PROBE_HOST_1, TABULEXA_PROBE_HOST_2}, port);
}
