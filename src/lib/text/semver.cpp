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
bool read_number(std::string_view s, std::size_t& at, const char* field, std::uint64_t& out, std::string& error) {
    if (at >= s.size()) {
        error = std::string("unexpected end of input while parsing ") + field + " version number";
        return false;
    }
    if (!is_digit(s[at])) {
        error = std::string("unexpected character '") + s[at] + "' while parsing " + field + " version number";
        return false;
    }
    if (s[at] == '0' && at + 1 < s.size() && is_digit(s[at + 1])) {
        error = std::string("invalid leading zero in ") + field + " version number";
        return false;
    }
    std::uint64_t value = 0;
    while (at < s.size() && is_digit(s[at])) {
        const std::uint64_t d = static_cast<std::uint64_t>(s[at] - '0');
        if (value > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
            error = std::string("value of ") + field + " version number exceeds u64::MAX";
            return false;
        }
        value = value * 10 + d;
        ++at;
    }
    out = value;
    return true;
}

// Dot-separated identifiers up to `stop` (or the end); numeric pre-release identifiers
// may not have leading zeros.
bool read_identifiers(std::string_view s, std::size_t& at, char stop, bool pre_release,
                      std::vector<std::string>& out, std::string& error) {
    const char* what = pre_release ? "pre-release identifier" : "build metadata";
    for (;;) {
        const std::size_t start = at;
        while (at < s.size() && is_ident_char(s[at])) ++at;
        const std::string_view ident = s.substr(start, at - start);
        if (ident.empty()) {
            error = at < s.size() ? std::string("unexpected character '") + s[at] + "' while parsing " + what
                                  : std::string("empty identifier segment in ") + what;
            return false;
        }
        bool numeric = true;
        for (char c : ident) numeric = numeric && is_digit(c);
        if (pre_release && numeric && ident.size() > 1 && ident[0] == '0') {
            error = "invalid leading zero in pre-release identifier";
            return false;
        }
        out.emplace_back(ident);
        if (at < s.size() && s[at] == '.') {
            ++at;
            continue;
        }
        if (at == s.size() || s[at] == stop) return true;
        error = std::string("unexpected character '") + s[at] + "' after " + what;
        return false;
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
    std::string error;
    std::size_t at = 0;
    if (!read_number(s, at, "major", v.major, error)) return fail(error);
    if (at >= s.size()) return fail("unexpected end of input while parsing minor version number");
    if (s[at] != '.') return fail(std::string("unexpected character '") + s[at] + "' after major version number");
    ++at;
    if (!read_number(s, at, "minor", v.minor, error)) return fail(error);
    if (at >= s.size()) return fail("unexpected end of input while parsing patch version number");
    if (s[at] != '.') return fail(std::string("unexpected character '") + s[at] + "' after minor version number");
    ++at;
    if (!read_number(s, at, "patch", v.patch, error)) return fail(error);
    if (at < s.size() && s[at] == '-') {
        ++at;
        if (!read_identifiers(s, at, '+', true, v.pre_release, error)) return fail(error);
    }
    if (at < s.size() && s[at] == '+') {
        ++at;
        if (!read_identifiers(s, at, '\0', false, v.build, error)) return fail(error);
    }
    if (at < s.size()) return fail(std::string("unexpected character '") + s[at] + "' after patch version number");
    return v;
}

int compare(const SemVer& a, const SemVer& b) {
    for (auto [x, y] : {std::pair{a.major, b.major}, std::pair{a.minor, b.minor}, std::pair{a.patch, b.patch}})
        if (x != y) return x < y ? -1 : 1;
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
        if (x != y) return x < y ? -1 : 1;
    }
    const std::size_t m = a.pre_release.size(), n = b.pre_release.size();
    return m == n ? 0 : (m < n ? -1 : 1);
}

}  // namespace tabulexa::text
