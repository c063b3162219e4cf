/*
 * Runs the online probe against real sockets on loopback addresses. Listener plays a reachable
 * host, a silent one that leaves new connections unanswered, or, once destroyed, a refusing one. A
 * test opens its listeners, calls probe_hosts, probe_host or check_online, then asks the listeners
 * how many connections came and whether a byte came with them. Tests of the time limits pass their
 * own resolver, so that addresses and delays are under their control. The port variable belongs to
 * the whole process, so tests that depend on it set or clear it themselves.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/utility/connectivity.hpp"

using namespace tabulexa::commands;

namespace {

// A TCP listener on a loopback address; counts the connections it received and checks that
// none of them carried a byte.
class Listener {
public:
    // `backlog` 0 with `silent`: the accept queue is filled at once, so that the kernel drops
    // every further SYN without an answer, as a broken route does.
    Listener(const char* address, int port, bool silent = false) : address_(to_address(address, port)) {
        fd_ = socket(address_.family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (address_.family == AF_INET6) setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        // errno is read before close can change it. With fd_ at -1, ok() is false and the
        // destructor does not close it again.
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address_.address), address_.length) != 0 ||
            listen(fd_, silent ? 0 : 16) != 0) {
            error_ = errno;
            close(fd_);
            fd_ = -1;
            return;
        }
        // With port 0 the kernel picks a free port; reading the address back puts that port into
        // address_, which the fillers below, address() and port() need.
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address_.address), &address_.length);
        port_ = ntohs(address_.family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address_.address)->sin6_port
                                                  : reinterpret_cast<sockaddr_in*>(&address_.address)->sin_port);
        if (silent) {
            // Non-blocking sockets, because connect would otherwise hang on the attempts that get
            // no answer. They stay open in fillers_ until the destructor.
            for (int i = 0; i < 4; ++i) {
                const int c = socket(address_.family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
                connect(c, reinterpret_cast<sockaddr*>(&address_.address), address_.length);
                fillers_.push_back(c);
            }
            usleep(200 * 1000);
        } else {
            // Lets take_connections end when the queue is empty. A silent listener stays blocking,
            // so take_connections must not be called on it.
            fcntl(fd_, F_SETFL, O_NONBLOCK);
        }
    }
    ~Listener() {
        for (int c : fillers_) close(c);
        if (fd_ >= 0) close(fd_);
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    const ProbeAddress& address() const { return address_; }
    bool ok() const { return fd_ >= 0; }
    int error() const { return error_; }
    int port() const { return port_; }

    // Connections waiting in the backlog; each must be closed by the peer without data.
    int take_connections(bool* sent_bytes) {
        // *sent_bytes is only ever raised, so the caller sets it to false first and may share it
        // among listeners. The accepted socket blocks on Linux even though fd_ does not, so recv
        // waits for the peer's close; data or an error raises the flag.
        int n = 0;
        for (;;) {
            const int c = accept(fd_, nullptr, nullptr);
            if (c < 0) break;
            ++n;
            char byte;
            if (recv(c, &byte, 1, 0) != 0) *sent_bytes = true;  // 0: orderly close, nothing sent
            close(c);
        }
        return n;
    }

private:
    // A colon marks IPv6. The text must be a numeric address, since inet_pton resolves no names.
    static ProbeAddress to_address(const char* text, int port) {
        ProbeAddress a;
        a.socktype = SOCK_STREAM;
        a.protocol = IPPROTO_TCP;
        if (std::string(text).find(':') != std::string::npos) {
            auto* sa = reinterpret_cast<sockaddr_in6*>(&a.address);
            sa->sin6_family = AF_INET6;
            sa->sin6_port = htons(static_cast<uint16_t>(port));
            inet_pton(AF_INET6, text, &sa->sin6_addr);
            a.family = AF_INET6;
            a.length = sizeof(sockaddr_in6);
        } else {
            auto* sa = reinterpret_cast<sockaddr_in*>(&a.address);
            sa->sin_family = AF_INET;
            sa->sin_port = htons(static_cast<uint16_t>(port));
            inet_pton(AF_INET, text, &sa->sin_addr);
            a.family = AF_INET;
            a.length = sizeof(sockaddr_in);
        }
        return a;
    }

    ProbeAddress address_;
    std::vector<int> fillers_;
    int fd_ = -1;
    int port_ = 0;
    int error_ = 0;
};

int refused_port() {
    Listener gone("127.0.0.1", 0);
    return gone.port();  // closed again when `gone` goes away
}

TEST(Connectivity, TriesHostsInOrderAndStopsAtTheFirstThatAccepts) {
    const struct {
        const char* name;
        bool first_listens;
        const char* first;  // host text of the first probe
        bool second_listens;
        bool online;
        int first_connections, second_connections;
    } cases[] = {
        {"first reachable: second never contacted", true, "127.0.0.1", true, true, 1, 0},
        {"first refuses, second reachable", false, "127.0.0.1", true, true, 0, 1},
        {"first does not resolve, second reachable", false, "no-such-probe-host.invalid", true, true, 0, 1},
        {"both refuse", false, "127.0.0.1", false, false, 0, 0},
        {"first does not resolve, second refuses", false, "no-such-probe-host.invalid", false, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The port is taken from a listener on 127.0.0.2; the probes are refused wherever no listener stays.
        std::optional<Listener> second;
        // This listener chooses the port for both hosts. Two listeners can share one port number
        // because their addresses differ.
        second.emplace("127.0.0.2", 0);
        ASSERT_TRUE(second->ok());
        const int port = second->port();
        std::optional<Listener> first;
        if (c.first_listens) {
            first.emplace("127.0.0.1", port);
            ASSERT_TRUE(first->ok()) << first->error();
        }
        if (!c.second_listens) second.reset();

        EXPECT_EQ(probe_hosts({c.first, "127.0.0.2"}, std::to_string(port)), c.online);
        bool sent = false;
        EXPECT_EQ(first ? first->take_connections(&sent) : 0, c.first_connections);
        EXPECT_EQ(second ? second->take_connections(&sent) : 0, c.second_connections);
        EXPECT_FALSE(sent) << "a probe must not send any byte";
    }
}

TEST(Connectivity, CommandUsesTheConfiguredHostsAndAnswersFalseWhenBothRefuse) {
    Listener up("127.0.0.1", 0);
    ASSERT_TRUE(up.ok());
    setenv("TABULEXA_PROBE_PORT", std::to_string(up.port()).c_str(), 1);
    EXPECT_TRUE(check_online());
    bool sent = false;
    EXPECT_EQ(up.take_connections(&sent), 1);

    setenv("TABULEXA_PROBE_PORT", std::to_string(refused_port()).c_str(), 1);
    EXPECT_FALSE(check_online());
    unsetenv("TABULEXA_PROBE_PORT");
}

TEST(Connectivity, CommandProbesPort80) {
    // Without the variable the command falls back to its own port. When another program holds port
    // 80, only the result can be checked, as the connections go to that program.
    unsetenv("TABULEXA_PROBE_PORT");
    Listener http("127.0.0.1", 80);
    if (!http.ok() && http.error() == EACCES) GTEST_SKIP() << "binding port 80 needs root";
    // EADDRINUSE: something already listens on 127.0.0.1:80, which serves the probe as well.
    ASSERT_TRUE(http.ok() || http.error() == EADDRINUSE) << http.error();
    EXPECT_TRUE(check_online());
    if (http.ok()) {
        bool sent = false;
        EXPECT_EQ(http.take_connections(&sent), 1);
        EXPECT_FALSE(sent);
    }
}

// A resolver that answers `addresses` for every name.
ProbeResolver fixed(std::vector<ProbeAddress> addresses) {
    // The addresses carry the listeners' ports, so the tests can pass "80" as the service and
    // still reach them.
    return [addresses](const std::string&, const std::string&) { return std::optional(addresses); };
}

using std::chrono::milliseconds;

TEST(Connectivity, EachAddressHasItsOwnLimitAndTheHostIsBoundedAsAWhole) {
    // A silent [::1] and an accepting 127.0.0.1 on the same port, as a host with a broken IPv6 route.
    std::unique_ptr<Listener> silent6, up4;
    for (int i = 0; i < 20 && !(up4 && up4->ok()); ++i) {
        silent6 = std::make_unique<Listener>("::1", 0, true);
        ASSERT_TRUE(silent6->ok()) << silent6->error();
        up4 = std::make_unique<Listener>("127.0.0.1", silent6->port());
    }
    ASSERT_TRUE(up4->ok()) << up4->error();
    Listener silent4a("127.0.0.1", 0, true), silent4b("127.0.0.2", 0, true);
    ASSERT_TRUE(silent4a.ok() && silent4b.ok());

    const struct {
        const char* name;
        std::vector<ProbeAddress> addresses;
        ProbeLimits limits;
        bool online;
        milliseconds at_most;  // far below what the addresses would take without the limit under test
    } cases[] = {
        // One budget for all addresses of the host would be spent on [::1], leaving 127.0.0.1 untried.
        {"silent first address, accepting second", {silent6->address(), up4->address()},
         {milliseconds(2500), milliseconds(1000), milliseconds(3000)}, true, milliseconds(2500)},
        // Without a limit the kernel's SYN retries would hold the probe for minutes.
        {"one silent address", {silent4a.address()}, {milliseconds(2500), milliseconds(500), milliseconds(3000)},
         false, milliseconds(2500)},
        {"three silent addresses stop at the host's limit",
         {silent4a.address(), silent4b.address(), silent6->address()},
         {milliseconds(2500), milliseconds(1500), milliseconds(1000)}, false, milliseconds(3000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(probe_host("dual-stack.test", "80", c.limits, fixed(c.addresses)), c.online);
        EXPECT_LT(std::chrono::steady_clock::now() - start, c.at_most);
    }
    bool sent = false;
    EXPECT_EQ(up4->take_connections(&sent), 1);
    EXPECT_FALSE(sent);
}

TEST(Connectivity, AHangingLookupIsAbandonedAtItsLimitAndFinishesOnItsOwn) {
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    auto calls = std::make_shared<std::atomic<int>>(0);
    Listener up("127.0.0.1", 0);
    ASSERT_TRUE(up.ok());
    // Captured by value, since abandoned lookups still run this after the call that started them
    // has returned.
    const ProbeResolver hanging = [released, calls, address = up.address()](const std::string&, const std::string&) {
        ++*calls;
        released.wait();
        return std::optional(std::vector<ProbeAddress>{address});
    };
    const ProbeLimits limits{milliseconds(200), milliseconds(1000), milliseconds(3000)};

    auto probe = std::async(std::launch::async, [&] { return probe_host("hanging.test", "80", limits, hanging); });
    ASSERT_EQ(probe.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the lookup was not bounded";
    EXPECT_FALSE(probe.get());

    // Abandoned lookups are capped: past the cap, no further helper is started.
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(resolve_within("hanging.test", "80", milliseconds(10), hanging));
    // 21 lookups were asked for: one by probe_host and 20 by the loop. At least two must be
    // pending, and fewer than 20 shows that the cap held.
    const int pending = pending_lookups();
    EXPECT_GE(pending, 2);
    EXPECT_LT(pending, 20);
    // A helper may be counted before it has entered the resolver, so the calls get about 2 seconds
    // to catch up. Equal numbers show that calls past the cap never reached it.
    for (int i = 0; i < 400 && calls->load() < pending; ++i) usleep(5 * 1000);
    EXPECT_EQ(calls->load(), pending);

    // Lets the waiting calls return; released stays ready, so the probe below gets its address at
    // once.
    release->set_value();
    for (int i = 0; i < 400 && pending_lookups() > 0; ++i) usleep(25 * 1000);
    EXPECT_EQ(pending_lookups(), 0) << "an abandoned lookup did not finish";
    EXPECT_TRUE(probe_host("hanging.test", "80", limits, hanging));
    bool sent = false;
    EXPECT_EQ(up.take_connections(&sent), 1) << "abandoned lookups must not connect";
}

}  // namespace
