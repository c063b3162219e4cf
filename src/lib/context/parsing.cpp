#include "lib/context/parsing.hpp"

#include <limits>

namespace tabulexa::context {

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

Result<Url> parse_url(std::string_view text) {
    auto bad = [](std::string why) { return Result<Url>(fail(std::move(why))); };
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return bad("relative URL without a base");
    Url url;
    url.text = std::string(text);
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = text[i];
        const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!(alpha || (i > 0 && (is_digit(c) || c == '+' || c == '-' || c == '.'))))
            return bad("relative URL without a base");
        url.scheme.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
    }
    std::string_view rest = text.substr(colon + 1);
    if (!rest.starts_with("//")) return bad("URL has no host");
    rest.remove_prefix(2);
    const std::size_t end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    url.path = end == std::string_view::npos ? "/" : std::string(rest.substr(end));
    if (url.path.empty() || url.path[0] != '/') url.path.insert(url.path.begin(), '/');
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    std::string_view port;
    if (host.starts_with('[')) {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos) return bad("invalid IPv6 address");
        port = host.substr(close + 1);
        host = host.substr(0, close + 1);
        if (!port.empty() && port[0] != ':') return bad("invalid port number");
        if (!port.empty()) port.remove_prefix(1);
    } else if (const std::size_t c = host.rfind(':'); c != std::string_view::npos) {
        port = host.substr(c + 1);
        host = host.substr(0, c);
    }
    if (host.empty()) return bad("empty host");
    for (char c : host) {
        if (c == ' ' || c == '<' || c == '>' || c == '^' || c == '|' || c == '%' || c == '\\' ||
            static_cast<unsigned char>(c) < 0x21)
            return bad("invalid domain character");
    }
    if (!port.empty()) {
        unsigned value = 0;
        for (char c : port) {
            if (!is_digit(c)) return bad("invalid port number");
            value = value * 10 + static_cast<unsigned>(c - '0');
            if (value > 65535) return bad("invalid port number");
        }
        url.port = static_cast<std::uint16_t>(value);
    }
    url.host = std::string(host);
    return url;
}

}  // namespace tabulexa::context
