#include <gtest/gtest.h>

#include <string>

#include "lib/odbc/utf16.hpp"

namespace {

struct RoundTrip {
    const char* name;
    std::string utf8;
    std::u16string utf16;
};

TEST(Utf16, ConvertsBothWaysIncludingSurrogatePairs) {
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

TEST(Utf16, IllFormedUtf8BecomesReplacementCharacters) {
    const struct {
        const char* name;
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
