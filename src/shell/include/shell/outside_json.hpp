// Parsing JSON that comes from outside the program (pages, web replies, files) with a cap on
// its nesting depth: deeper documents are refused before the parser builds anything.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "result/result.hpp"

namespace shell {

// Arrays and objects nested deeper than this are refused.
inline constexpr std::size_t kMaxJsonDepth = 256;

// The nesting depth of the arrays and objects in `text` (brackets inside strings do not
// count); the scan stops once `limit` is exceeded and then answers limit + 1.
std::size_t json_nesting_depth(std::string_view text, std::size_t limit = kMaxJsonDepth);

// The parsed document, or the reason it is refused: "nested deeper than 256 levels", or the
// parser's own message.
tabulexa::Result<nlohmann::json> parse_outside_json(std::string_view text);

}  // namespace shell
