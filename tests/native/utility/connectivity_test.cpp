#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "commands/utility/connectivity.hpp"

namespace {

// A TCP listener on a loopback address; counts the connections it received and checks that
// none of them carried a byte.
class Listener {
public:
    Listener(const char* address, int port) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, address, &sa.sin_addr);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd_, 16) != 0) {
            error_ = errno;
            close(fd_);
            fd_ = -1;
            return;
        }
        socklen_t len = sizeof sa;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
        port_ = ntohs(sa.sin_port);
        fcntl(fd_, F_SETFL, O_NONBLOCK);
    }
    ~Listener() {
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    int error() const { return error_; }
    int port() const { return port_; }

    // Connections waiting in the backlog; each must be closed by the peer without data.
    int take_connections(bool* sent_bytes) {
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

}  // namespace

namespace {

// A listener whose accept queue is full, so that the kernel drops further SYNs without answer.
TEST(Connectivity, AProbeThatGetsNoAnswerGivesUpAtItsLimit) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(listen(fd, 0), 0);
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        const int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        connect(c, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        fillers.push_back(c);
    }
    usleep(200 * 1000);
    // Without a limit the kernel's SYN retries would hold the probe for minutes.
    auto probe = std::async(std::launch::async, [port = ntohs(sa.sin_port)] {
        return probe_host("127.0.0.1", std::to_string(port), std::chrono::milliseconds(500));
    });
    ASSERT_EQ(probe.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the probe did not give up";
    EXPECT_FALSE(probe.get());
    for (int c : fillers) close(c);
    close(fd);
}

}  // namespace
