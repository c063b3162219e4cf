// Replacing every occurrence of a piece of text.
#pragma once

#include <string>
#include <string_view>

namespace tabulexa::text {

// `text` with every occurrence of `from` (not empty) replaced by `to`, left to right; the
// replacement text is not searched again.
std::string replace_all(std::string text, std::string_view from, std::string_view to);

}  // namespace tabulexa::text
