// POSIX path operations and the base directories of the path service.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result/result.hpp"

namespace shell::pathops {

std::string normalize(std::string_view path);            // "a//b/../c/" -> "a/c/"; "" -> "."
std::string join(const std::vector<std::string>& parts);  // joined with "/", then normalised
std::string resolve(const std::vector<std::string>& parts, const std::string& cwd);  // absolute, no trailing "/"
std::string dirname(std::string_view path);
std::string basename(std::string_view path, std::string_view ext = {});
std::string extname(std::string_view path);
bool is_absolute(std::string_view path);

// The directory of a base-directory kind ("AppLocalData", "Download", ...) by the XDG rules,
// read from the environment at each call; the error names an unknown kind, or a known kind
// that cannot be resolved here.
tabulexa::Result<std::string> base_directory(std::string_view kind, const std::string& identifier);

}  // namespace shell::pathops
