// What the os plugin reports, read from the running system.
#pragma once

#include <optional>
#include <string>

namespace plugins::osinfo {

std::string arch();      // "x86_64", "aarch64", ...
std::string hostname();
std::string version();   // the distribution's VERSION_ID, else the kernel release
// The user's locale as a BCP 47 tag ("el-GR") from LC_ALL, LC_MESSAGES or LANG; nothing
// for an unset, "C" or "POSIX" locale.
std::optional<std::string> locale();
// "el_GR.UTF-8@euro" -> "el-GR"; nothing for "", "C", "POSIX".
std::optional<std::string> locale_tag(const std::string& posix_locale);

}  // namespace plugins::osinfo
