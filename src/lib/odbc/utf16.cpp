#include "lib/odbc/utf16.hpp"

#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace odbc {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void put_utf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

}  // namespace

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t b = s[i];
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        std::size_t len;
        char32_t cp;
        std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2; cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3; cp = b & 0x0F;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;  // no encoded surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4; cp = b & 0x07;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        std::size_t j = 1;
        for (; j < len && i + j < n; ++j) {
            const std::uint8_t c = s[i + j];
            const std::uint8_t min = j == 1 ? lo : 0x80, max = j == 1 ? hi : 0xBF;
            if (c < min || c > max) break;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (j == len) {
            put_utf16(out, cp);
        } else {
            out.push_back(kReplacement);  // the bytes consumed so far form one ill-formed subsequence
        }
        i += j;
    }
    return out;
}

std::size_t encode_utf8(char* out, std::u16string_view text) {
    const char16_t* t = text.data();
    const std::size_t n = text.size();
    char* p = out;
    std::size_t i = 0;
    while (i < n) {
        // Runs of ASCII code units: sixteen at a time, then four, while they last.
#ifdef __SSE2__
        const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
        while (i + 16 <= n) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i + 8));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(_mm_or_si128(a, b), high), _mm_setzero_si128())) !=
                0xFFFF) {
                break;
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(a, b));
            p += 16;
            i += 16;
        }
#endif
        while (i + 4 <= n) {
            std::uint64_t word;
            std::memcpy(&word, t + i, sizeof word);
            if (word & 0xFF80FF80FF80FF80ull) break;
            p[0] = static_cast<char>(t[i]);
            p[1] = static_cast<char>(t[i + 1]);
            p[2] = static_cast<char>(t[i + 2]);
            p[3] = static_cast<char>(t[i + 3]);
            p += 4;
            i += 4;
        }
        while (i < n && t[i] < 0x80) *p++ = static_cast<char>(t[i++]);
        if (i == n) break;

        const char16_t u = t[i++];
        char32_t cp = u;
        if (u >= 0xD800 && u <= 0xDFFF) {
            if (u <= 0xDBFF && i < n && t[i] >= 0xDC00 && t[i] <= 0xDFFF) {
                cp = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(t[i]) - 0xDC00);
                ++i;
            } else {
                cp = kReplacement;  // unpaired surrogate
            }
        }
        if (cp < 0x800) {
            *p++ = static_cast<char>(0xC0 | (cp >> 6));
            *p++ = static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            *p++ = static_cast<char>(0xE0 | (cp >> 12));
            *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *p++ = static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            *p++ = static_cast<char>(0xF0 | (cp >> 18));
            *p++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *p++ = static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return static_cast<std::size_t>(p - out);
}

void append_utf8(std::string& out, std::u16string_view text) {
    const std::size_t old = out.size();
    out.resize(old + text.size() * kMaxUtf8PerUnit);
    out.resize(old + encode_utf8(out.data() + old, text));
}

std::string utf16_to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    append_utf8(out, text);
    return out;
}

}  // namespace odbc
