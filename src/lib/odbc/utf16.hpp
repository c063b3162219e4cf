// UTF-8 <-> UTF-16 conversion for the driver manager's wide calls (SQLWCHAR is 16-bit).
#pragma once

#include <string>
#include <string_view>

namespace odbc {

// Ill-formed input never fails: every maximal ill-formed subsequence (UTF-8) and every
// unpaired surrogate (UTF-16) becomes U+FFFD, the way browsers decode text.
std::u16string utf8_to_utf16(std::string_view text);
std::string utf16_to_utf8(std::u16string_view text);
// Appends the UTF-8 form of `text` to `out`.
void append_utf8(std::string& out, std::u16string_view text);

}  // namespace odbc
