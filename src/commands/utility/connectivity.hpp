// check_online: can one of the two probe hosts be reached with a TCP connection on port 80?
#pragma once

#include <chrono>
#include <string>
#include <vector>

// How long the connection tries of one probe host may take together.
inline constexpr std::chrono::milliseconds kProbeConnectLimit{3000};

// One attempt: resolve `host`, then try its addresses one after another in the order the
// resolver gives them, all within `limit`; the first accepted connection is closed at once
// without sending a byte.
bool probe_host(const std::string& host, const std::string& port,
                std::chrono::milliseconds limit = kProbeConnectLimit);
// Tries the hosts in order and stops at the first that accepts; errors are discarded.
bool probe_hosts(const std::vector<std::string>& hosts, const std::string& port);
// The command: the two configured probe hosts on port 80. Blocking; run it on a worker.
bool check_online();
