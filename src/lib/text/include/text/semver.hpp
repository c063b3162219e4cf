// Semantic versions ("0.8.0", "1.2.3-rc.1+build.5"), parsed strictly and ordered by precedence.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "result/result.hpp"

namespace tabulexa::text {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;  // dot-separated identifiers, empty when absent
    std::vector<std::string> build;

    std::string to_string() const;
    bool operator==(const SemVer&) const = default;
};

// The error's message names what was wrong, e.g. "unexpected end of input while parsing minor
// version number".
Result<SemVer> parse_semver(std::string_view text);

// Precedence: -1, 0 or 1. Build metadata is ignored; a release is newer than its pre-releases;
// numeric pre-release identifiers compare as numbers and before alphanumeric ones.
int compare(const SemVer& a, const SemVer& b);

}  // namespace tabulexa::text
