/*
 * Tests whether a host accepts a TCP connection, with a time limit on each step. probe_host() sets
 * one deadline, has the name resolved on a detached helper thread, then tries the addresses until
 * one connects. A running getaddrinfo call cannot be cancelled, so a caller that runs out of time
 * leaves and the helper finishes alone, using the Lookup it shares with that caller. Failed
 * lookups, sockets and connections all end up as a plain false.
 */
#include "commands/utility/connectivity.hpp"

#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#ifndef TABULEXA_PROBE_HOST_1
#error "TABULEXA_PROBE_HOST_1 must name the first connectivity-probe host"
#endif
#ifndef TABULEXA_PROBE_HOST_2
#error "TABULEXA_PROBE_HOST_2 must name the second connectivity-probe host"
#endif

namespace tabulexa::commands {

namespace {

using Clock = std::chrono::steady_clock;

// Abandoned lookups end when the resolver itself gives up; this many may be running at once.
constexpr int kMaxPendingLookups = 8;
// Counts each helper from before its thread starts until its resolver has returned, whether or not
// a caller still waits.
std::atomic<int> g_pending_lookups{0};

// Owned jointly by the waiting caller and the helper thread, so it lives until the later of the
// two lets go; the mutex guards done and result.
struct Lookup {
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
    std::optional<std::vector<ProbeAddress>> result;
};

// One TCP connect that gives up at `deadline`; true when the peer accepted.
bool connect_before(const ProbeAddress& a, Clock::time_point deadline) {
    const int fd = socket(a.family, a.socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a.protocol);
    if (fd < 0) return false;
    bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&a.address), a.length) == 0;
    if (!connected && errno == EINPROGRESS) {
        for (;;) {
            // Worked out again on each pass, so an interrupting signal does not restart the full
            // wait. The cast rounds down, so less than 1 ms left counts as expired.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) break;
            pollfd p{fd, POLLOUT, 0};
            const int ready = poll(&p, 1, static_cast<int>(left));
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 1) {
                // A failed connect also makes the socket ready, so SO_ERROR decides: 0 means the
                // peer accepted.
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

std::optional<std::vector<ProbeAddress>> system_resolve(const std::string& host, const std::string& port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &list) != 0 || !list) return std::nullopt;
    std::vector<ProbeAddress> addresses;
    for (const addrinfo* ai = list; ai; ai = ai->ai_next) {
        if (ai->ai_addrlen > sizeof(sockaddr_storage)) continue;
        ProbeAddress a;
        a.family = ai->ai_family;
        a.socktype = ai->ai_socktype;
        a.protocol = ai->ai_protocol;
        std::memcpy(&a.address, ai->ai_addr, ai->ai_addrlen);
        a.length = ai->ai_addrlen;
        addresses.push_back(a);
    }
    freeaddrinfo(list);
    return addresses;
}

std::optional<std::vector<ProbeAddress>> resolve_within(const std::string& host, const std::string& port,
                                                        std::chrono::milliseconds limit,
                                                        const ProbeResolver& resolver) {
    // Adding first and testing the old value makes the claim atomic: with 8 running, a ninth
    // caller reads 8, gives its slot back and starts nothing.
    if (g_pending_lookups.fetch_add(1) >= kMaxPendingLookups) {
        g_pending_lookups.fetch_sub(1);
        return std::nullopt;
    }
    auto lookup = std::make_shared<Lookup>();
    try {
        // Captures copies, because the caller's arguments may be gone by the time an abandoned
        // lookup ends.
        std::thread([lookup, host, port, resolver] {
            auto result = resolver(host, port);
            {
                std::lock_guard lock(lookup->mutex);
                lookup->result = std::move(result);
                lookup->done = true;
            }
            lookup->done_cv.notify_all();
            g_pending_lookups.fetch_sub(1);
        }).detach();
    } catch (const std::system_error&) {
        // The thread never started, so the decrement inside it will not run.
        g_pending_lookups.fetch_sub(1);
        return std::nullopt;
    }
    std::unique_lock lock(lookup->mutex);
    // The predicate covers a helper that finished before the wait began, as well as spurious
    // wakeups.
    if (!lookup->done_cv.wait_for(lock, limit, [&] { return lookup->done; })) return std::nullopt;
    return std::move(lookup->result);
}

int pending_lookups() { return g_pending_lookups.load(); }

bool probe_host(const std::string& host, const std::string& port, const ProbeLimits& limits,
                const ProbeResolver& resolver) {
    // Fixed before the lookup, whose time therefore counts. With the default limits, a lookup of
    // 2400 ms leaves 2600 ms: a silent first address uses 2000 ms and the second gets about 600
    // ms.
    const auto host_deadline = Clock::now() + limits.host;
    const auto addresses = resolve_within(host, port, std::min(limits.lookup, limits.host), resolver);
    if (!addresses) return false;
    for (const auto& address : *addresses) {
        const auto now = Clock::now();
        if (now >= host_deadline) break;
        if (connect_before(address, std::min(now + limits.address, host_deadline))) return true;
    }
    return false;
}

bool probe_hosts(const std::vector<std::string>& hosts, const std::string& port, const ProbeLimits& limits) {
    for (const auto& host : hosts) {
        if (probe_host(host, port, limits)) return true;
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

}  // namespace tabulexa::commands
