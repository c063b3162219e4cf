#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "text/base64.hpp"
#include "text/percent.hpp"
#include "text/replace.hpp"
#include "text/semver.hpp"
#include "text/trim.hpp"
#include "text/utf8.hpp"

namespace text = tabulexa::text;

// Every ASCII white space goes by default (form feed and vertical tab too, as the connection
// string reader needs); HTTP values pass their own set, so "\v" stays part of a range number.
TEST(Trim, CutsTheGivenBlanksAtBothEndsOnly) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  a b  ", "a b"}, {"\t\r\n\f\va\f\v\r\n\t", "a"}, {"", ""}, {" \t\n", ""}, {"a", "a"},
        {"\xC2\xA0" "a", "\xC2\xA0" "a"},  // no blank outside ASCII
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(text::trim(in), out) << in;
    EXPECT_EQ(text::trim(" \t5\v \t", text::kHttpSpace), "5\v");
    EXPECT_EQ(text::trim("\n5\n", text::kHttpSpace), "\n5\n");
}

TEST(PercentDecode, DecodesTwoHexDigitsAndLeavesEverythingElse) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"%41%62", "Ab"}, {"a+b", "a+b"}, {"%2B", "+"}, {"%zz", "%zz"}, {"%4", "%4"}, {"%", "%"},
        {"%%41", "%A"}, {"%ff%CE%B1", "\xFF\xCE\xB1"}, {"%00", std::string(1, '\0')}, {"a%41", "aA"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(text::percent_decode(in), out) << in;
}

// White space is skipped wherever it is (minisign files and data URLs carry line breaks; the
// bridge never sends any); more than two "=", or "=" before data, is malformed.
TEST(Base64Decode, AcceptsStandardTextAndRejectsMalformedText) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"", ""},
        {"SGVsbG8=", "Hello"},
        {"SGVsbG8", "Hello"},  // padding optional
        {"SGk=", "Hi"},
        {"SGk", "Hi"},
        {"+/+/", "\xFB\xFF\xBF"},
        {" SGVs\r\nbG8=\n", "Hello"},
        {"SG Vs\tbG8", "Hello"},
        {"SGk===", std::nullopt},
        {"S=Gk", std::nullopt},
        {"SGk=x", std::nullopt},
        {"SGVsb", std::nullopt},  // a lone 6-bit group
        {"SGk-", std::nullopt},   // URL-safe alphabet is not standard base64
        {"@@@", std::nullopt},
        {std::string("SG\0k", 4), std::nullopt},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(text::base64_decode(in), out) << in;
}

TEST(ReplaceAll, ReplacesLeftToRightWithoutRescanning) {
    EXPECT_EQ(text::replace_all("a{{x}}b{{x}}", "{{x}}", "1"), "a1b1");
    EXPECT_EQ(text::replace_all("aaa", "a", "aa"), "aaaaaa");
    EXPECT_EQ(text::replace_all("abab", "ab", ""), "");
    EXPECT_EQ(text::replace_all("abc", "", "x"), "abc");
    EXPECT_EQ(text::replace_all("", "a", "b"), "");
}

TEST(Utf8Lossy, ReplacesEachMaximalBadSubpart) {
    const std::string R = "\xEF\xBF\xBD";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "plain"},
        {"\xCE\xB1\xCE\xB2", "\xCE\xB1\xCE\xB2"},            // Greek stays
        {"\xE2\x82\xAC", "\xE2\x82\xAC"},                    // euro sign stays
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},            // 4-byte sequence
        {"\x80", R},                                          // lone continuation
        {"a\xFF" "b", "a" + R + "b"},
        {"\xC0\xAF", R + R},                                  // overlong lead bytes are invalid
        {"\xE0\x80\x80", R + R + R},                          // overlong 3-byte form
        {"\xED\xA0\x80", R + R + R},                          // surrogate
        {"\xF4\x90\x80\x80", R + R + R + R},                  // above U+10FFFF
        {"\xC3", R},                                          // truncated two-byte sequence
        {"\xE2\x82", R},                                      // truncated at the end: one replacement
        {"\xE2\x82" "A", R + "A"},                            // truncated before ASCII
        {"x\xE2\x82y", "x" + R + "y"},
        {"\xF0\x9F\x98" "\xF0\x9F\x98\x80", R + "\xF0\x9F\x98\x80"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(text::utf8_lossy(in), out) << in;
}

TEST(SemVer, ParsesStrictlyAndNamesWhatIsWrong) {
    struct Case {
        const char* text;
        bool ok;
        const char* error_part;
    };
    const std::vector<Case> cases = {
        {"0.8.0", true, ""},
        {"1.2.3-rc.1+build.5", true, ""},
        {"1.2.3+20261216", true, ""},
        {"0.8", false, "unexpected end of input while parsing patch version number"},
        {"0", false, "unexpected end of input while parsing minor version number"},
        {"", false, "empty string"},
        {"01.2.3", false, "invalid leading zero in major version number"},
        {"1.2.3-01", false, "leading zero in pre-release identifier"},
        {"1.2.3-", false, "pre-release"},
        {"1.2.3-a..b", false, "pre-release"},
        {"1.2.3 ", false, "unexpected character ' '"},
        {"v1.2.3", false, "unexpected character 'v'"},
        {"1.2.99999999999999999999", false, "exceeds"},
    };
    for (const Case& c : cases) {
        const auto parsed = text::parse_semver(c.text);
        EXPECT_EQ(static_cast<bool>(parsed), c.ok) << c.text;
        if (c.ok) EXPECT_EQ(parsed->to_string(), c.text);
        else EXPECT_NE(parsed.error().message.find(c.error_part), std::string::npos) << c.text << ": " << parsed.error().message;
    }
    const auto v = text::parse_semver("1.2.3-rc.1+build.5");
    EXPECT_EQ(v->pre_release, (std::vector<std::string>{"rc", "1"}));
    EXPECT_EQ(v->build, (std::vector<std::string>{"build", "5"}));
}
