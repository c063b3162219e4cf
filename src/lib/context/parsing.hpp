// The two kinds of constant the context parses: semantic versions and the development URL.
#pragma once

#include <string_view>

#include "result/result.hpp"
#include "shell/url_pattern.hpp"
#include "text/semver.hpp"

namespace tabulexa::context {

using text::parse_semver;
using text::SemVer;
using shell::Url;

// An absolute URL with a host ("http://localhost:5173/"), read by the shell's URL parser; an
// error on anything else.
Result<Url> parse_url_with_host(std::string_view text);

}  // namespace tabulexa::context
