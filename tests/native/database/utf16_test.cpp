/*
 * Checks the conversions between UTF-8 and UTF-16, for well-formed text in both directions and for
 * ill-formed text in each direction by itself. The table tests pin exact output for short inputs.
 * The last test then builds long random texts and takes its expected bytes from converting their
 * pieces singly, so it is only as good as the tables before it. It runs each text through both
 * utf16_to_utf8 and the portable encoder.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>

#include "lib/odbc/utf16.hpp"

using namespace tabulexa;

namespace {

// Each row is converted in both directions, so ill-formed text does not belong here: it turns into
// U+FFFD and would not come back as it was.
struct RoundTrip {
    const char* name;
    std::string utf8;
    std::u16string utf16;
};

TEST(Utf16, ConvertsBothWaysIncludingSurrogatePairs) {
    // The text with a NUL is given its length of 3, since a string built from the bare literal
    // would end at the NUL. For the emoji, D83D DE00 means 0x10000 + 0x3D * 0x400 + 0x200 =
    // 0x1F600, four bytes in UTF-8.
    const RoundTrip cases[] = {
        {"empty", "", u""},
        {"ascii with controls", "a\"b\\c\n\t", u"a\"b\\c\n\t"},
        {"embedded NUL", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"greek", "Καλημέρα, Ισολογισμός", u"Καλημέρα, Ισολογισμός"},
        {"three-byte edge", "\xEF\xBF\xBD\xE0\xA0\x80", u"\uFFFD\u0800"},
        {"emoji pair", "\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
        {"highest code point", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
        {"mixed", "€ 1.234,56 😀 ok", u"€ 1.234,56 \xD83D\xDE00 ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(odbc::utf8_to_utf16(c.utf8), c.utf16);
        EXPECT_EQ(odbc::utf16_to_utf8(c.utf16), c.utf8);
    }
}

// Each unpaired unit costs one U+FFFD (EF BF BD) and uses up nothing after it. With two highs and
// a low, the first high is replaced and the second still forms its pair with the low.
TEST(Utf16, UnpairedSurrogatesBecomeReplacementCharacters) {
    const struct {
        const char* name;
        std::u16string in;
        std::string out;
    } cases[] = {
        {"lone high at end", u"ab\xD83D", "ab\xEF\xBF\xBD"},
        {"lone low", u"\xDE00x", "\xEF\xBF\xBDx"},
        {"high then non-surrogate", u"\xD83Dz", "\xEF\xBF\xBDz"},
        {"two highs then low", u"\xD83D\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {"reversed pair", u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(odbc::utf16_to_utf8(c.in), c.out);
    }
}

// The number of U+FFFD follows from where a sequence breaks. E2 82 is a valid beginning, so both
// bytes together give one; ED cannot be followed by A0, so the three bytes of an encoded surrogate
// give one each.
TEST(Utf16, IllFormedUtf8BecomesReplacementCharacters) {
    const struct {
        const char* name;
        // The first input is written as two literals because the b would otherwise be read as
        // another digit of the hex escape.
        std::string in;
        std::u16string out;
    } cases[] = {
        {"stray continuation", "a\x80" "b", u"a\uFFFDb"},
        {"truncated two-byte at end", "a\xCE", u"a\uFFFD"},
        {"truncated three-byte then ascii", "\xE2\x82z", u"\uFFFDz"},
        {"overlong", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(odbc::utf8_to_utf16(c.in), c.out);
    }
}

}  // namespace

namespace {

// Long texts mixing every kind of code unit, with runs of each kind long and short, at every
// offset: their encoding must be the encodings of their code points one after another (short
// texts take the plain one-at-a-time path).
TEST(Utf16, LongMixedTextsEncodeLikeTheirCodePointsOneByOne) {
    // Both sides of each change in encoded length are here: 7F and 80 (one and two bytes), 7FF and
    // 800 (two and three), FFFF and the pairs (three and four), followed by a lone high and a lone
    // low surrogate.
    const std::u16string kinds[] = {
        u"a", u" ", u"\x7F", u"\x80", u"α", u"Ω", u"\x7FF", u"\x800", u"€", u"\xFFFF",
        u"\xD83D\xDE00", u"\xDBFF\xDFFF", u"\xD83D", u"\xDE00",
    };
    // A fixed seed makes the same 300 texts in each run, so a text number in a failure can be
    // reproduced.
    std::uint32_t seed = 12345;
    // The unsigned product wraps around by design of the generator; the shift drops the low 16
    // bits, which repeat after short periods.
    auto next = [&seed] { return (seed = seed * 1103515245 + 12345) >> 16; };
    for (int text_no = 0; text_no < 300; ++text_no) {
        std::u16string text;
        std::string expected;
        const std::size_t kinds_used = 1 + next() % 4;  // few kinds per text, so long runs occur
        const std::size_t first_kind = next() % std::size(kinds);
        // The limit is drawn anew at each check, so the lengths vary, but no text ends with fewer
        // than 40 units.
        while (text.size() < 40 + next() % 200) {
            // Picks among kinds_used neighbours in the table, wrapping at its end: first kind 12
            // with four kinds uses 12, 13, 0 and 1.
            const std::u16string& piece = kinds[(first_kind + next() % kinds_used) % std::size(kinds)];
            for (std::size_t run = 1 + next() % 20; run > 0; --run) {
                // A lone high surrogate followed by a low one would form a pair: keep them apart.
                if (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF && piece[0] >= 0xDC00 &&
                    piece[0] <= 0xDFFF) {
                    // Ends this run alone; the outer loop draws another piece.
                    break;
                }
                text += piece;
                // Adding up the pieces' encodings is right just because no pair can form across
                // two pieces.
                expected += odbc::utf16_to_utf8(piece);
            }
        }
        SCOPED_TRACE(text_no);
        EXPECT_EQ(odbc::utf16_to_utf8(text), expected);
        // The encoder writes through a bare pointer, so the room for the longest possible result
        // must exist beforehand; its return value then cuts the string to the bytes written. The
        // unit FFFF, for example, takes three bytes.
        std::string portable(text.size() * odbc::kMaxUtf8PerUnit, '\0');
        portable.resize(odbc::detail::encode_utf8_portable(portable.data(), text));
        EXPECT_EQ(portable, expected);
        // Stops at the first text that fails, as the following ones would mostly repeat the
        // report.
        if (::testing::Test::HasFailure()) break;
    }
}

}  // namespace
