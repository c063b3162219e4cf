// Semantic versions ("0.8.0", "1.2.3-rc.1+build.5") and absolute URLs, parsed strictly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "result/result.hpp"

namespace tabulexa::context {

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

struct Url {
    std::string text;    // the serialised form, as given
    std::string scheme;  // lower case
    std::string host;
    std::uint16_t port = 0;  // 0: the scheme's default
    std::string path;        // "/" when empty
};

// An absolute URL with a host ("http://localhost:5173/"); an error on anything else.
Result<Url> parse_url(std::string_view text);

}  // namespace tabulexa::context
