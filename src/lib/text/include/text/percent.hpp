// Percent-decoding of URL parts.
#pragma once

#include <string>
#include <string_view>

namespace tabulexa::text {

// "%XY" with two hex digits becomes the byte; any other "%" stays as it is, and "+" stays "+".
std::string percent_decode(std::string_view text);

}  // namespace tabulexa::text
