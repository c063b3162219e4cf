// Repair of byte strings that should be UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tabulexa::text {

// One step of UTF-8 decoding: the code point that starts a non-ASCII byte and the bytes it
// takes, or, when the sequence is ill-formed (overlong form, encoded surrogate, above
// U+10FFFF, truncated), valid == false and the length of its maximal subpart (at least 1).
struct Utf8Step {
    char32_t code_point;
    std::size_t length;
    bool valid;
};

inline Utf8Step utf8_step(const unsigned char* s, std::size_t n, std::size_t i) {
    const unsigned char b = s[i];
    std::size_t len;
    char32_t cp;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2, cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3, cp = b & 0x0F;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4, cp = b & 0x07;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        return {0, 1, false};
    }
    std::size_t j = 1;
    for (; j < len && i + j < n; ++j) {
        const unsigned char c = s[i + j];
        if (c < (j == 1 ? lo : 0x80) || c > (j == 1 ? hi : 0xBF)) break;
        cp = (cp << 6) | (c & 0x3F);
    }
    return {cp, j, j == len};
}

// Bytes -> UTF-8, every maximal ill-formed subsequence replaced by one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace tabulexa::text
