#include "commands/utility/connectivity.hpp"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#ifndef TABULEXA_PROBE_HOST_1
#error "TABULEXA_PROBE_HOST_1 must name the first connectivity-probe host"
#endif
#ifndef TABULEXA_PROBE_HOST_2
#error "TABULEXA_PROBE_HOST_2 must name the second connectivity-probe host"
#endif

bool probe_host(const std::string& host, const std::string& port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &list) != 0 || !list) return false;
    bool connected = false;
    for (addrinfo* ai = list; ai && !connected; ai = ai->ai_next) {
        const int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) continue;
        connected = connect(fd, ai->ai_addr, ai->ai_addrlen) == 0;
        close(fd);
    }
    freeaddrinfo(list);
    return connected;
}

bool probe_hosts(const std::vector<std::string>& hosts, const std::string& port) {
    for (const auto& host : hosts) {
        if (probe_host(host, port)) return true;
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
