// Cutting blanks off both ends of a piece of text.
#pragma once

#include <string_view>

namespace tabulexa::text {

// The ASCII white space: space, tab, line feed, carriage return, form feed, vertical tab.
inline constexpr std::string_view kAsciiSpace = " \t\n\r\f\v";
// The optional white space of HTTP header values: space and tab only.
inline constexpr std::string_view kHttpSpace = " \t";

// `text` without the leading and trailing characters found in `blanks`.
std::string_view trim(std::string_view text, std::string_view blanks = kAsciiSpace);

}  // namespace tabulexa::text
