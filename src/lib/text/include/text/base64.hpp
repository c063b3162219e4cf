// Standard base64 (RFC 4648, alphabet "A-Z a-z 0-9 + /").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tabulexa::text {

// The bytes of `text`. ASCII white space anywhere is skipped; padding is optional, but at most
// two "=" and only at the end. Nothing for any other character, "=" inside, or a length that
// leaves a lone 6-bit group.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace tabulexa::text
