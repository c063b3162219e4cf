/*
 * Parses a version in one pass from left to right and orders two parsed versions. parse_semver
 * keeps a position `at` that the read functions move past what they accept, so each step starts
 * where the last one stopped, and the first error ends the parse. Pre-release identifiers stay
 * strings even when they are numbers; compare relies on the parser's refusal of leading zeros to
 * order those by length.
 */
#include "text/semver.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace tabulexa::text {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// One numeric field at `at`; the error names the field.
Result<std::uint64_t> read_number(std::string_view s, std::size_t& at, const char* field) {
    if (at >= s.size()) return fail(std::string("unexpected end of input while parsing ") + field + " version number");
    if (!is_digit(s[at]))
        return fail(std::string("unexpected character '") + s[at] + "' while parsing " + field + " version number");
    // A lone "0" is a number, as in "0.8.0"; "08" is refused.
    if (s[at] == '0' && at + 1 < s.size() && is_digit(s[at + 1]))
        return fail(std::string("invalid leading zero in ") + field + " version number");
    std::uint64_t value = 0;
    while (at < s.size() && is_digit(s[at])) {
        const std::uint64_t d = static_cast<std::uint64_t>(s[at] - '0');
        // Tested before multiplying, so the value cannot wrap: with 1844674407370955161 read so
        // far, a 5 still gives the largest u64, while for a 6 the bound drops to
        // 1844674407370955160 and the number is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - d) / 10)
            return fail(std::string("value of ") + field + " version number exceeds u64::MAX");
        value = value * 10 + d;
        ++at;
    }
    return value;
}

// Dot-separated identifiers up to `stop` (or the end); numeric pre-release identifiers
// may not have leading zeros.
Result<std::vector<std::string>> read_identifiers(std::string_view s, std::size_t& at, char stop, bool pre_release) {
    const char* what = pre_release ? "pre-release identifier" : "build metadata";
    std::vector<std::string> out;
    for (;;) {
        const std::size_t start = at;
        while (at < s.size() && is_ident_char(s[at])) ++at;
        const std::string_view ident = s.substr(start, at - start);
        // Reached with "rc..1" (a character is left) and with "rc." (the input has ended), which
        // get different messages.
        if (ident.empty())
            return fail(at < s.size() ? std::string("unexpected character '") + s[at] + "' while parsing " + what
                                      : std::string("empty identifier segment in ") + what);
        bool numeric = true;
        for (char c : ident) numeric = numeric && is_digit(c);
        if (pre_release && numeric && ident.size() > 1 && ident[0] == '0')
            return fail("invalid leading zero in pre-release identifier");
        out.emplace_back(ident);
        if (at < s.size() && s[at] == '.') {
            ++at;
            continue;
        }
        // `at` stays on the stop character, which the caller tests to see whether build metadata
        // follows.
        if (at == s.size() || s[at] == stop) return out;
        return fail(std::string("unexpected character '") + s[at] + "' after " + what);
    }
}

}  // namespace

std::string SemVer::to_string() const {
    std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    for (std::size_t i = 0; i < pre_release.size(); ++i) out += (i == 0 ? "-" : ".") + pre_release[i];
    for (std::size_t i = 0; i < build.size(); ++i) out += (i == 0 ? "+" : ".") + build[i];
    return out;
}

Result<SemVer> parse_semver(std::string_view s) {
    if (s.empty()) return fail("empty string, expected a semver version");
    SemVer v;
    std::size_t at = 0;
    auto major = read_number(s, at, "major");
    if (!major) return major.error();
    v.major = *major;
    // Ends "1" with a message about the missing minor number, and keeps s[at] below within the
    // text.
    if (at >= s.size()) return fail("unexpected end of input while parsing minor version number");
    if (s[at] != '.') return fail(std::string("unexpected character '") + s[at] + "' after major version number");
    ++at;
    auto minor = read_number(s, at, "minor");
    if (!minor) return minor.error();
    v.minor = *minor;
    if (at >= s.size()) return fail("unexpected end of input while parsing patch version number");
    if (s[at] != '.') return fail(std::string("unexpected character '") + s[at] + "' after minor version number");
    ++at;
    auto patch = read_number(s, at, "patch");
    if (!patch) return patch.error();
    v.patch = *patch;
    if (at < s.size() && s[at] == '-') {
        ++at;
        auto identifiers = read_identifiers(s, at, '+', true);
        if (!identifiers) return identifiers.error();
        v.pre_release = std::move(identifiers).value();
    }
    if (at < s.size() && s[at] == '+') {
        ++at;
        // "+" is not an identifier character, so a second one is an error here and does not start
        // another list.
        auto identifiers = read_identifiers(s, at, '\0', false);
        if (!identifiers) return identifiers.error();
        v.build = std::move(identifiers).value();
    }
    if (at < s.size()) return fail(std::string("unexpected character '") + s[at] + "' after patch version number");
    return v;
}

// Two versions that differ only in build metadata compare as 0 here but are not equal under
// operator==, which looks at every field.
int compare(const SemVer& a, const SemVer& b) {
    for (auto [x, y] : {std::pair{a.major, b.major}, std::pair{a.minor, b.minor}, std::pair{a.patch, b.patch}})
        if (x != y) return x < y ? -1 : 1;
    // With no pre-release on either side they tie; otherwise the side without one is the release
    // and wins: 1.0.0 against 1.0.0-rc.1 gives 1.
    if (a.pre_release.empty() || b.pre_release.empty())
        return a.pre_release.size() == b.pre_release.size() ? 0 : (a.pre_release.empty() ? 1 : -1);
    auto numeric = [](const std::string& s) { return std::all_of(s.begin(), s.end(), is_digit); };
    for (std::size_t i = 0; i < a.pre_release.size() && i < b.pre_release.size(); ++i) {
        const std::string& x = a.pre_release[i];
        const std::string& y = b.pre_release[i];
        const bool xn = numeric(x), yn = numeric(y);
        if (xn != yn) return xn ? -1 : 1;
        // Numeric identifiers have no leading zeros: the shorter is the smaller.
        if (xn && x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
        // Digits of equal length order as text just as they do as numbers; "2" against "10" was
        // settled above by length, where text order would put "10" first.
        if (x != y) return x < y ? -1 : 1;
    }
    // All shared identifiers are equal, so the longer list is newer: "alpha" against "alpha.1"
    // gives -1.
    const std::size_t m = a.pre_release.size(), n = b.pre_release.size();
    return m == n ? 0 : (m < n ? -1 : 1);
}

}  // namespace tabulexa::text
