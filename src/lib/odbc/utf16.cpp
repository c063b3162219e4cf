/*
 * Converts between UTF-8 and the UTF-16 units of ODBC's wide calls; ill-formed input becomes
 * U+FFFD and does not stop a conversion. Decoding goes one code point at a time. Encoding picks
 * one of two encoders by processor, and both copy ASCII in blocks and fall back to the same
 * single-code-point writer for what their blocks cannot take. The encoders write to a raw buffer
 * without checking its end, so the caller must provide three bytes per unit beforehand, as the
 * appending function does.
 */
#include "lib/odbc/utf16.hpp"

#include <cstdint>
#include <cstring>

#include "text/utf8.hpp"

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <tmmintrin.h>
#endif

namespace tabulexa::odbc {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void put_utf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        // U+1F600 leaves 0xF600: the upper ten bits, 0x3D, give 0xD83D and the lower ten, 0x200,
        // give 0xDE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

}  // namespace

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    // Enough for the whole result: one to three bytes make one unit, and four bytes make two.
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
        const tabulexa::text::Utf8Step step = tabulexa::text::utf8_step(s, n, i);
        if (step.valid) {
            put_utf16(out, step.code_point);
        } else {
            out.push_back(kReplacement);  // one maximal ill-formed subsequence
        }
        // Relies on a step length of at least 1, for ill-formed input too; with 0 the loop would
        // stay in place.
        i += step.length;
    }
    return out;
}

namespace {

// Writes the code point at t[i] (one unit, or a surrogate pair) and moves i past it.
inline char* put_code_point(char* p, const char16_t* t, std::size_t& i, std::size_t n) {
    // The caller must ensure i < n, as this read is unchecked.
    const char16_t u = t[i++];
    char32_t cp = u;
    if (cp < 0x80) {
        *p++ = static_cast<char>(cp);
        return p;
    }
    if (u >= 0xD800 && u <= 0xDFFF) {
        // A high surrogate at the very end is unpaired, hence the check of i. When the next unit
        // is no low surrogate it is not consumed, and the next call encodes it by itself.
        if (u <= 0xDBFF && i < n && t[i] >= 0xDC00 && t[i] <= 0xDFFF) {
            // 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(t[i]) - 0xDC00);
            ++i;
        } else {
            cp = kReplacement;  // unpaired surrogate
        }
    }
    // U+03B1 becomes CE B1. A unit on its own takes at most three bytes and a surrogate pair four
    // for its two units, which keeps the output within three bytes per unit.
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
    return p;
}

// Any processor: runs of ASCII units several at a time, everything else one code point at a time.
std::size_t encode_portable(char* out, const char16_t* t, std::size_t n) {
    char* p = out;
    std::size_t i = 0;
    while (i < n) {
#ifdef __SSE2__
        const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
        while (i + 16 <= n) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i + 8));
            // With both halves ORed together, one test covers sixteen units: any bit from 7
            // upwards in any of them makes the comparison fail.
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(_mm_or_si128(a, b), high), _mm_setzero_si128())) !=
                0xFFFF) {
                break;
            }
            // The packing saturates at 255, which cannot alter units already known to be below
            // 0x80.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(a, b));
            p += 16;
            i += 16;
        }
#endif
        while (i + 4 <= n) {
            std::uint64_t word;
            std::memcpy(&word, t + i, sizeof word);
            // The same test on four units in one word, for tails shorter than sixteen or builds
            // without SSE2. The mask is equal in every 16-bit lane, so byte order does not matter.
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
        // The unit here is not ASCII. After it the outer loop tries the block copies again.
        p = put_code_point(p, t, i, n);
    }
    return static_cast<std::size_t>(p - out);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define TABULEXA_UTF8_SSSE3 1

// For eight units below U+0800, each as two bytes in its lane (an ASCII unit's in the low byte):
// which bytes to keep, by the mask of the units that take two bytes, and how many those are.
struct PackTable {
    // Byte indexes for _mm_shuffle_epi8. With only lane 1 taking two bytes (mask 2) the row starts
    // 0, 2, 3, 4, 6, 8, 10, 12, 14 and its length is 9.
    std::uint8_t keep[256][16];
    std::uint8_t length[256];
};

constexpr PackTable make_pack_table() {
    PackTable table{};
    for (int mask = 0; mask < 256; ++mask) {
        int out = 0;
        for (int lane = 0; lane < 8; ++lane) {
            table.keep[mask][out++] = static_cast<std::uint8_t>(2 * lane);
            if (mask & (1 << lane)) table.keep[mask][out++] = static_cast<std::uint8_t>(2 * lane + 1);
        }
        // Recorded before the fill, so it counts real bytes only, from 8 to 16. The fill value
        // 0x80 has its top bit set, which makes the shuffle write a zero.
        table.length[mask] = static_cast<std::uint8_t>(out);
        while (out < 16) table.keep[mask][out++] = 0x80;
    }
    return table;
}

constexpr PackTable kPackTable = make_pack_table();

// Eight units at a time while they are all below U+0800 (ASCII and two-byte text such as Greek);
// other code points one at a time. Every store stays within the room of three bytes per unit.
__attribute__((target("ssse3"))) std::size_t encode_ssse3(char* out, const char16_t* t, std::size_t n) {
    char* p = out;
    std::size_t i = 0;
    const __m128i zero = _mm_setzero_si128();
    const __m128i above_two_bytes = _mm_set1_epi16(static_cast<short>(0xF800));
    const __m128i above_ascii = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i lead_bits = _mm_set1_epi16(0xC0);
    const __m128i six_bits = _mm_set1_epi16(0x3F);
    const __m128i trail_bits = _mm_set1_epi16(0x80);
    while (i < n) {
        while (i + 16 <= n) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i + 8));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(_mm_or_si128(a, b), above_ascii), zero)) != 0xFFFF) {
                break;
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(a, b));
            p += 16;
            i += 16;
        }
        if (i == n) break;
        if (i + 8 <= n) {
            const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
            // A single unit from U+0800 upwards among the eight fails this test. Only the next
            // code point is then written singly, after which the blocks are tried again from the
            // new position.
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(u, above_two_bytes), zero)) == 0xFFFF) {
                const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(u, above_ascii), zero);
                // Inverts the ASCII lanes and narrows each to one byte, giving one bit per unit.
                // The upper half is packed from zeros, so the result stays within 0 to 255 and is
                // a valid table index.
                const int two_byte =
                    _mm_movemask_epi8(_mm_packs_epi16(_mm_andnot_si128(ascii, _mm_set1_epi16(-1)), zero));
                // For U+03B1 the lead is 0xCE and the trail 0xB1. Shifting the trail up makes the
                // lane 0xB1CE, which little-endian storage writes as CE B1.
                const __m128i lead = _mm_or_si128(_mm_srli_epi16(u, 6), lead_bits);
                const __m128i trail = _mm_or_si128(_mm_and_si128(u, six_bits), trail_bits);
                const __m128i pairs = _mm_or_si128(lead, _mm_slli_epi16(trail, 8));
                // Chooses per lane: ASCII units stay as they are, the others take their lead and
                // trail pair.
                const __m128i lanes = _mm_or_si128(_mm_and_si128(ascii, u), _mm_andnot_si128(ascii, pairs));
                const __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kPackTable.keep[two_byte]));
                // Writes sixteen bytes even when fewer count. At least eight units remain, which
                // means 24 bytes of room, and the surplus is overwritten by later output or lies
                // past the returned length.
                _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_shuffle_epi8(lanes, keep));
                p += kPackTable.length[two_byte];
                i += 8;
                continue;
            }
        }
        p = put_code_point(p, t, i, n);
    }
    return static_cast<std::size_t>(p - out);
}
#endif

}  // namespace

std::size_t encode_utf8(char* out, std::u16string_view text) {
#ifdef TABULEXA_UTF8_SSSE3
    // The processor is asked once, on the first call; later calls reuse the answer.
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) return encode_ssse3(out, text.data(), text.size());
#endif
    return encode_portable(out, text.data(), text.size());
}

// Runs the portable encoder even where SSSE3 is present, so its output can be compared with that
// of encode_utf8.
std::size_t detail::encode_utf8_portable(char* out, std::u16string_view text) {
    return encode_portable(out, text.data(), text.size());
}

void append_utf8(std::string& out, std::u16string_view text) {
    const std::size_t old = out.size();
    // Grows to the worst case first, then cuts back to what was written. Two Greek letters
    // appended to 10 bytes make 16, then 14.
    out.resize(old + text.size() * kMaxUtf8PerUnit);
    out.resize(old + encode_utf8(out.data() + old, text));
}

std::string utf16_to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    append_utf8(out, text);
    return out;
}

}  // namespace tabulexa::odbc
