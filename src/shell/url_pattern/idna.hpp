// Domain names to ASCII (IDNA), for the host parser.
#pragma once

#include <optional>
#include <string>

namespace shell::urlenc {

// The ASCII form of a domain that holds non-ASCII characters; none when it is not valid UTF-8
// or has no ASCII form.
std::optional<std::string> domain_to_ascii(const std::string& domain);

}  // namespace shell::urlenc
