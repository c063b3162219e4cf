// check_online: can one of the two probe hosts be reached with a TCP connection on port 80?
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tabulexa::commands {

// The time limits of one probe host.
struct ProbeLimits {
    std::chrono::milliseconds lookup{2500};   // the name lookup
    std::chrono::milliseconds address{2000};  // each connection try
    std::chrono::milliseconds host{5000};     // the whole attempt, lookup included
};

// One socket address of a probe host, as the resolver gave it.
struct ProbeAddress {
    int family = 0;
    int socktype = 0;
    int protocol = 0;
    sockaddr_storage address{};
    socklen_t length = 0;
};

// Turns a host and port into addresses; nullopt when the name does not resolve. May block.
using ProbeResolver =
    std::function<std::optional<std::vector<ProbeAddress>>(const std::string& host, const std::string& port)>;

// The operating system's name resolution (getaddrinfo), TCP addresses only.
std::optional<std::vector<ProbeAddress>> system_resolve(const std::string& host, const std::string& port);

// Runs `resolver` on a helper thread and waits at most `limit` for it. A lookup still running
// then is abandoned: the helper finishes on its own and drops its result. While too many
// abandoned lookups are still running, no further one is started and the answer is nullopt.
std::optional<std::vector<ProbeAddress>> resolve_within(const std::string& host, const std::string& port,
                                                        std::chrono::milliseconds limit,
                                                        const ProbeResolver& resolver);
// Helper threads of resolve_within still running.
int pending_lookups();

// One attempt: resolve `host`, then try its addresses one after another in the order the
// resolver gives them, each within `limits.address` and all within `limits.host`; the first
// accepted connection is closed at once without sending a byte.
bool probe_host(const std::string& host, const std::string& port, const ProbeLimits& limits = {},
                const ProbeResolver& resolver = system_resolve);
// Tries the hosts in order and stops at the first that accepts; errors are discarded.
bool probe_hosts(const std::vector<std::string>& hosts, const std::string& port,
                 const ProbeLimits& limits = {});
// The command: the two configured probe hosts on port 80. Blocking; run it on a worker.
bool check_online();

}  // namespace tabulexa::commands
