/*
 * Answers each question about the host from uname, gethostname, the os-release files or the
 * environment, reading afresh on each call with nothing cached. Failures come back as plain
 * values, such as "unknown", an empty string or nullopt, so callers have no error path.
 */
#include "os_info.hpp"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace plugins::osinfo {

std::string arch() {
    utsname u{};
    if (uname(&u) != 0) return "unknown";
    std::string machine = u.machine;
    if (machine == "amd64") return "x86_64";
    if (machine == "arm64") return "aarch64";
    if (machine == "i386" || machine == "i486" || machine == "i586" || machine == "i686") return "x86";
    return machine;
}

std::string hostname() {
    char buf[256] = {};
    // The final byte stays zero, so a truncated name is still terminated.
    if (gethostname(buf, sizeof buf - 1) != 0) return "";
    return buf;
}

std::string version() {
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("VERSION_ID=", 0) != 0) continue;
            std::string value = line.substr(11);
            // Only a matching pair of quotes is stripped: "24.04" in quotes gives 24.04.
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            if (!value.empty()) return value;
        }
    }
    utsname u{};
    return uname(&u) == 0 ? std::string(u.release) : std::string();
}

std::optional<std::string> locale_tag(const std::string& posix) {
    std::string base = posix.substr(0, posix.find_first_of(".@"));
    if (base.empty() || base == "C" || base == "POSIX") return std::nullopt;
    for (auto& c : base)
        if (c == '_') c = '-';
    return base;
}

std::optional<std::string> locale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // The first non-empty variable decides, even without a tag: LC_ALL=C hides LANG=el_GR and
        // gives nullopt.
        if (value && *value) return locale_tag(value);
    }
    return std::nullopt;
}

}  // namespace plugins::osinfo
