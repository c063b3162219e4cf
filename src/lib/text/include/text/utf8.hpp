// Repair of byte strings that should be UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace tabulexa::text {

// Bytes -> UTF-8, every maximal ill-formed subsequence (overlong forms, encoded surrogates,
// code points above U+10FFFF, truncated sequences) replaced by one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace tabulexa::text
