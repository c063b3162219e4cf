// UTF-8 <-> UTF-16 conversion for the driver manager's wide calls (SQLWCHAR is 16-bit).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tabulexa::odbc {

// Ill-formed input never fails: every maximal ill-formed subsequence (UTF-8) and every
// unpaired surrogate (UTF-16) becomes U+FFFD, the way browsers decode text.
std::u16string utf8_to_utf16(std::string_view text);
std::string utf16_to_utf8(std::u16string_view text);
// Appends the UTF-8 form of `text` to `out`.
void append_utf8(std::string& out, std::u16string_view text);

// UTF-8 bytes one UTF-16 code unit can need at most (a pair of two needs four).
inline constexpr std::size_t kMaxUtf8PerUnit = 3;
// Writes the UTF-8 form of `text` to `out`, which has room for text.size() * kMaxUtf8PerUnit
// bytes; returns the bytes written.
std::size_t encode_utf8(char* out, std::u16string_view text);

namespace detail {
// The form of encode_utf8 for processors without SSSE3, which encode_utf8 uses on those.
std::size_t encode_utf8_portable(char* out, std::u16string_view text);
}  // namespace detail

}  // namespace tabulexa::odbc
