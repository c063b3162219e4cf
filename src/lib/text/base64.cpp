/*
 * Decodes base64 by collecting six-bit values and emitting a byte once eight bits are there;
 * whitespace is skipped anywhere, and padding may be absent.
 */
#include "text/base64.hpp"

#include "text/trim.hpp"

namespace tabulexa::text {

namespace {

int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::optional<std::string> base64_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3);
    unsigned acc = 0;
    int bits = 0;
    std::size_t pad = 0;
    for (char c : text) {
        if (kAsciiSpace.find(c) != std::string_view::npos) continue;
        if (c == '=') {
            if (++pad > 2) return std::nullopt;
            continue;
        }
        const int v = sextet(c);
        if (v < 0 || pad) return std::nullopt;
        acc = (acc << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // Older bits stay in acc and the mask drops them. "TQ" gives 19 * 64 + 16 = 1232, and
            // 1232 >> 4 is 77, 'M'.
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    // Six bits left mean a lone last character, too few for a byte.
    if (bits >= 6) return std::nullopt;
    return out;
}

}  // namespace tabulexa::text
