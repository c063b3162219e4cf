// A WHATWG URL parser for absolute URLs (no base URL, no state override).
#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "shell/url_pattern.hpp"
#include "encoding.hpp"
#include "idna.hpp"
#include "text/percent.hpp"

namespace shell {

namespace {

using namespace urlenc;

// Compares with lowercase names, so the scheme must be lowercased before this is asked.
bool is_special_scheme(std::string_view scheme) {
    return scheme == "ftp" || scheme == "file" || scheme == "http" || scheme == "https" || scheme == "ws" ||
           scheme == "wss";
}

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool ascii_hex(char c) { return ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Expects a character that passed ascii_hex; 'b' gives 11.
int hex_value(char c) {
    if (ascii_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

bool forbidden_host_char(unsigned char c) {
    switch (c) {
        case 0: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<':
        case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
            return true;
        default:
            return false;
    }
}

// Stricter than the check for non-special hosts: a '%' left over after percent-decoding, a control
// character or DEL also refuses the name.
bool forbidden_domain_char(unsigned char c) {
    return forbidden_host_char(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// One IPv4 part: decimal, 0x-hex or 0-octal. Nothing when it is not a number.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
    if (part.empty()) return std::nullopt;
    int radix = 10;
    // The prefix picks the radix: "0x1F" is 31 and "017" is 15, while a lone "0" is too short for
    // either and stays decimal.
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        part.remove_prefix(2);
        radix = 16;
    } else if (part.size() >= 2 && part[0] == '0') {
        part.remove_prefix(1);
        radix = 8;
    }
    // A bare "0x" is what arrives here empty, and it counts as zero.
    if (part.empty()) return 0;
    std::uint64_t value = 0;
    for (char c : part) {
        int digit;
        if (radix == 16 && ascii_hex(c)) digit = hex_value(c);
        else if (radix == 10 && ascii_digit(c)) digit = c - '0';
        else if (radix == 8 && c >= '0' && c <= '7') digit = c - '0';
        else return std::nullopt;
        // The clamp below keeps this product well within 64 bits however many digits follow. Its
        // value lies above 256^4, the largest limit parse_ipv4 uses, so a clamped part is still
        // refused there.
        value = value * radix + digit;
        if (value > 0xFFFFFFFFFFull) value = 0xFFFFFFFFFFull;  // saturate: already too large
    }
    return value;
}

// Decides whether parse_host must read a name as IPv4. The last label alone counts, after one
// trailing dot is dropped: "1.2.3.4." and "a.08" say yes, "4.example" says no. A yes is binding,
// since parse_host then returns whatever parse_ipv4 gives, so "a.08" is refused as a host.
bool ends_in_number(std::string_view host) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Running up to and including host.size() also stores the text after the last dot, so `parts`
    // has at least one entry even for an empty host.
    for (std::size_t i = 0; i <= host.size(); ++i)
        if (i == host.size() || host[i] == '.') {
            parts.push_back(host.substr(start, i - start));
            start = i + 1;
        }
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    // Digits are tested without ipv4_number, because "08" must count as a number here although it
    // fails there as octal.
    if (!last.empty() && std::all_of(last.begin(), last.end(), ascii_digit)) return true;
    return ipv4_number(last).has_value() && last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X');
}

std::optional<std::string> parse_ipv4(std::string_view host) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= host.size(); ++i)
        if (i == host.size() || host[i] == '.') {
            parts.push_back(host.substr(start, i - start));
            start = i + 1;
        }
    // One trailing dot is tolerated. Another empty part, as in "1..2", fails in ipv4_number.
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto n = ipv4_number(part);
        if (!n) return std::nullopt;
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return std::nullopt;
    std::uint64_t limit = 1;
    // With n parts the last one covers 5 - n bytes, so for "127.1" the limit is 256^3 = 16777216.
    for (std::size_t i = 0; i < 5 - numbers.size(); ++i) limit *= 256;
    if (numbers.back() >= limit) return std::nullopt;
    std::uint64_t ipv4 = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        std::uint64_t factor = 1;
        for (std::size_t k = 0; k < 3 - i; ++k) factor *= 256;
        ipv4 += numbers[i] * factor;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", unsigned((ipv4 >> 24) & 255), unsigned((ipv4 >> 16) & 255),
                  unsigned((ipv4 >> 8) & 255), unsigned(ipv4 & 255));
    return std::string(buf);
}

// Takes the text between the brackets and returns the shortened form with brackets. `piece` is the
// next of eight 16-bit slots to fill, `p` the read position, and `compress` the slot after a "::",
// or -1. Pieces are stored from the left first; those behind a "::" move to the right end once
// their count is known.
std::optional<std::string> parse_ipv6(std::string_view in) {
    std::array<std::uint16_t, 8> address{};
    int piece = 0;
    int compress = -1;
    std::size_t p = 0;
    // Reading past the end gives '\0', so lookahead needs no bounds check of its own. The separate
    // p < in.size() tests tell the end from a NUL in the text.
    auto at = [&](std::size_t i) -> char { return i < in.size() ? in[i] : '\0'; };
    if (at(p) == ':') {
        if (at(p + 1) != ':') return std::nullopt;
        p += 2;
        // Advancing `piece` leaves one slot at zero, so a "::" stands for at least one zero piece.
        compress = ++piece;
    }
    while (p < in.size()) {
        if (piece == 8) return std::nullopt;
        if (at(p) == ':') {
            // With two "::" the number of zeros each stands for would be undecidable.
            if (compress != -1) return std::nullopt;
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0, length = 0;
        while (length < 4 && p < in.size() && ascii_hex(at(p))) {
            value = value * 16 + hex_value(at(p));
            ++p;
            ++length;
        }
        if (at(p) == '.' && p < in.size()) {
            if (length == 0) return std::nullopt;
            // The digits just read as hex begin a dotted IPv4 tail, so step back and read them
            // again as decimal. The tail fills two slots, which is why `piece` may be 6 at most.
            p -= length;
            if (piece > 6) return std::nullopt;
            int numbers_seen = 0;
            while (p < in.size()) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4) ++p;
                    else return std::nullopt;
                }
                if (!ascii_digit(at(p)) || p >= in.size()) return std::nullopt;
                while (p < in.size() && ascii_digit(at(p))) {
                    int number = at(p) - '0';
                    // Here -1 means no digit was read yet. A zero followed by another digit is
                    // refused, so "0" passes and "01" fails.
                    if (ipv4_piece == -1) ipv4_piece = number;
                    else if (ipv4_piece == 0) return std::nullopt;
                    else ipv4_piece = ipv4_piece * 10 + number;
                    if (ipv4_piece > 255) return std::nullopt;
                    ++p;
                }
                // Two numbers share a slot: 192 and 168 give 192 * 0x100 + 168 = 0xC0A8. `piece`
                // therefore advances after the second and the fourth number.
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return std::nullopt;
            break;
        } else if (p < in.size() && at(p) == ':') {
            ++p;
            // A single colon needs something after it: "1:" fails here, while "1::" goes on to the
            // branch for "::" above.
            if (p >= in.size()) return std::nullopt;
        } else if (p < in.size()) {
            return std::nullopt;
        }
        address[piece] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    if (compress != -1) {
        // `swaps` counts the pieces behind the "::". For "1::2", `piece` is 3 and `compress` is 2,
        // so one swap moves the 2 from slot 2 to slot 7 and leaves zeros between.
        int swaps = piece - compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return std::nullopt;
    }
    // Serialise, compressing the first longest run of two or more zero pieces.
    int best = -1, best_len = 1;
    for (int i = 0; i < 8;) {
        if (address[i] != 0) { ++i; continue; }
        int j = i;
        while (j < 8 && address[j] == 0) ++j;
        // Strictly greater keeps the first of two equal runs, and the starting length of 1 leaves
        // a lone zero piece written out.
        if (j - i > best_len) { best = i; best_len = j - i; }
        i = j;
    }
    std::string out = "[";
    bool ignore0 = false;
    for (int i = 0; i < 8; ++i) {
        if (ignore0 && address[i] == 0) continue;
        ignore0 = false;
        if (best == i) {
            // An earlier piece has already written its own ':', so both colons are needed only
            // when the run starts at slot 0. Pieces 1, six zeros and 2 print as "1:", ":" and "2".
            out += i == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        char buf[8];
        std::snprintf(buf, sizeof buf, "%x", address[i]);
        out += buf;
        if (i != 7) out += ':';
    }
    return out + "]";
}

// Brackets mean IPv6 under any scheme. Otherwise a non-special host keeps its case and escapes as
// written, while a special one is decoded, lowercased and perhaps read as IPv4: "EX%41mple"
// becomes "example".
std::optional<std::string> parse_host(std::string_view input, bool special) {
    if (!input.empty() && input.front() == '[') {
        // A lone "[" fails here too, which keeps size() - 2 below from wrapping around.
        if (input.back() != ']') return std::nullopt;
        return parse_ipv6(input.substr(1, input.size() - 2));
    }
    if (!special) {
        for (unsigned char c : input)
            if (forbidden_host_char(c)) return std::nullopt;
        return percent_encode(input, EncodeSet::C0Control);
    }
    // Decoding precedes the check for forbidden characters, so "%2F" is judged as '/' and refuses
    // the host.
    std::string domain = tabulexa::text::percent_decode(input);
    bool ascii = std::all_of(domain.begin(), domain.end(), [](unsigned char c) { return c < 0x80; });
    std::string lowered;
    if (ascii) {
        lowered = domain;
        std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                       [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    } else {
        auto converted = domain_to_ascii(domain);
        if (!converted) return std::nullopt;
        lowered = std::move(*converted);
        std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                       [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    }
    if (lowered.empty()) return std::nullopt;
    for (unsigned char c : lowered)
        if (forbidden_domain_char(c)) return std::nullopt;
    if (ends_in_number(lowered)) return parse_ipv4(lowered);
    return lowered;
}

bool single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
// Works on its own copy, so lowercasing can cover spellings such as "%2E." without changing the
// caller's segment.
bool double_dot(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return s == ".." || s == ".%2e" || s == "%2e." || s == "%2e%2e";
}

// With `normalized_only` set, "C:" counts and "C|" does not.
bool windows_drive_letter(std::string_view s, bool normalized_only) {
    return s.size() == 2 && ascii_alpha(s[0]) && (s[1] == ':' || (!normalized_only && s[1] == '|'));
}

// Parses a hierarchical path into `url.path`, starting at `in` (after any host).
void parse_path(Url& url, std::string_view in) {
    const bool special = url.special();
    // Holds the current segment in encoded form. Since '%' is not in the Path set, a written "%2e"
    // survives the encoding and the dot tests still recognise it.
    std::string buffer;
    std::size_t i = 0;
    // Path start: a leading separator is part of the path syntax.
    if (special) {
        if (!in.empty() && (in[0] == '/' || in[0] == '\\')) i = 1;
    } else if (!in.empty() && in[0] == '/') {
        i = 1;
    } else if (in.empty()) {
        return;
    }
    for (;; ++i) {
        // The end of the input acts as a final separator, so the last segment is stored by the
        // same code as the others.
        const bool end = i >= in.size();
        const char c = end ? '\0' : in[i];
        if (end || c == '/' || (special && c == '\\')) {
            const bool at_sep = !end;
            if (double_dot(buffer)) {
                if (!url.path.empty() &&
                    !(url.scheme == "file" && url.path.size() == 1 && windows_drive_letter(url.path[0], true)))
                    url.path.pop_back();
                // A path that ends in a dot segment keeps its trailing slash through an empty last
                // segment: "/a/b/.." becomes "/a/".
                if (!at_sep) url.path.emplace_back();
            } else if (single_dot(buffer)) {
                if (!at_sep) url.path.emplace_back();
            } else {
                // Writes the drive letter in one form, so "C|" and "C:" give the same path.
                // windows_drive_letter has checked that the buffer holds two characters.
                if (url.scheme == "file" && url.path.empty() && windows_drive_letter(buffer, false)) buffer[1] = ':';
                url.path.push_back(buffer);
            }
            buffer.clear();
            if (end) break;
            continue;
        }
        buffer += percent_encode(std::string_view(&in[i], 1), EncodeSet::Path);
    }
}

// Spaces and control characters go from both ends, but tabs and line breaks go from the middle as
// well, so a scheme broken over two lines still parses.
std::string trim_and_strip(std::string_view input) {
    std::size_t b = 0, e = input.size();
    while (b < e && static_cast<unsigned char>(input[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(input[e - 1]) <= 0x20) --e;
    std::string out;
    for (std::size_t i = b; i < e; ++i)
        if (input[i] != '\t' && input[i] != '\n' && input[i] != '\r') out += input[i];
    return out;
}

}  // namespace

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "ftp") return 21;
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    return std::nullopt;
}

bool Url::special() const { return is_special_scheme(scheme); }

// Each segment brings its own leading slash: one empty segment gives "/", and no segments give an
// empty string.
std::string Url::pathname() const {
    if (opaque_path) return opaque;
    std::string out;
    for (const auto& segment : path) {
        out += '/';
        out += segment;
    }
    return out;
}

// A missing and an empty host read alike here; href() tells them apart by writing "//" for the
// empty one.
std::string Url::hostname() const { return host.value_or(""); }

std::string Url::port_text() const { return port ? std::to_string(*port) : std::string(); }

std::string Url::href() const {
    // Appended piece by piece: no "literal" + string temporaries.
    std::string out = scheme;
    out += ':';
    if (host) {
        out += "//";
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty()) {
                out += ':';
                out += password;
            }
            out += '@';
        }
        out += *host;
        if (port) {
            out += ':';
            out += std::to_string(*port);
        }
    } else if (!opaque_path && path.size() > 1 && path[0].empty()) {
        // Without a host, a path that begins with an empty segment would print as "//a" and be
        // read back as a host. The "/." in front prevents that: "foo:/.//a".
        out += "/.";
    }
    out += pathname();
    if (query) {
        out += '?';
        out += *query;
    }
    if (fragment) {
        out += '#';
        out += *fragment;
    }
    return out;
}

// Reads the scheme, cuts the rest into views and encodes them into the Url, giving nullopt at the
// first part it cannot accept. After the scheme there are four shapes: file URLs, URLs with an
// authority, those with just an absolute path, and opaque ones such as "mailto:a".
std::optional<Url> parse_url(std::string_view raw) {
    // `rest`, `query`, `fragment` and the other views point into this string, so it has to live
    // until they have been encoded.
    const std::string input = trim_and_strip(raw);
    std::string_view s = input;
    if (s.empty() || !ascii_alpha(s[0])) return std::nullopt;
    std::size_t i = 1;
    while (i < s.size() && (ascii_alpha(s[i]) || ascii_digit(s[i]) || s[i] == '+' || s[i] == '-' || s[i] == '.')) ++i;
    if (i >= s.size() || s[i] != ':') return std::nullopt;

    Url url;
    url.scheme = std::string(s.substr(0, i));
    std::transform(url.scheme.begin(), url.scheme.end(), url.scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    std::string_view rest = s.substr(i + 1);
    const bool special = url.special();

    // Split off the fragment, then the query.
    std::optional<std::string_view> fragment, query;
    // The fragment is cut first, because a '?' after the '#' belongs to the fragment.
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        fragment = rest.substr(hash + 1);
        rest = rest.substr(0, hash);
    }
    auto is_sep = [&](char c) { return c == '/' || (special && c == '\\'); };

    if (url.scheme == "file") {
        if (auto q = rest.find('?'); q != std::string_view::npos) {
            query = rest.substr(q + 1);
            rest = rest.substr(0, q);
        }
        url.host = "";
        if (rest.size() >= 2 && is_sep(rest[0]) && is_sep(rest[1])) {
            rest.remove_prefix(2);
            std::size_t end = 0;
            while (end < rest.size() && !is_sep(rest[end])) ++end;
            std::string_view host_text = rest.substr(0, end);
            if (windows_drive_letter(host_text, false)) {
                // "file://C:/x": the drive letter starts the path.
            } else {
                rest.remove_prefix(end);
                if (!host_text.empty()) {
                    auto host = parse_host(host_text, true);
                    if (!host) return std::nullopt;
                    url.host = *host == "localhost" ? "" : *host;
                }
            }
        }
        parse_path(url, rest);
        if (url.path.empty()) url.path.emplace_back();
    } else if (special || (rest.size() >= 2 && rest[0] == '/' && rest[1] == '/')) {
        if (special) {
            while (!rest.empty() && is_sep(rest[0])) rest.remove_prefix(1);
        } else {
            rest.remove_prefix(2);
        }
        std::size_t end = 0;
        while (end < rest.size() && !is_sep(rest[end]) && rest[end] != '?') ++end;
        std::string_view authority = rest.substr(0, end);
        rest.remove_prefix(end);
        if (auto q = rest.find('?'); q != std::string_view::npos) {
            query = rest.substr(q + 1);
            rest = rest.substr(0, q);
        }
        // The last '@' ends the credentials. Earlier ones belong to them and are encoded: "a@b@h"
        // gives username "a%40b" and host "h".
        if (auto at = authority.rfind('@'); at != std::string_view::npos) {
            std::string_view userinfo = authority.substr(0, at);
            authority.remove_prefix(at + 1);
            auto colon = userinfo.find(':');
            url.username = percent_encode(userinfo.substr(0, colon), EncodeSet::Userinfo);
            if (colon != std::string_view::npos)
                url.password = percent_encode(userinfo.substr(colon + 1), EncodeSet::Userinfo);
            if (authority.empty()) return std::nullopt;
        }
        // The port follows the last ":" outside brackets.
        std::size_t colon = std::string_view::npos;
        bool in_brackets = false;
        // Colons inside brackets belong to an IPv6 address, so "[::1]:8080" splits after the ']'.
        // The scan stops at the first colon outside them; for "h:1:2" the port text is "1:2",
        // which fails the digit test.
        for (std::size_t k = 0; k < authority.size(); ++k) {
            if (authority[k] == '[') in_brackets = true;
            else if (authority[k] == ']') in_brackets = false;
            else if (authority[k] == ':' && !in_brackets) { colon = k; break; }
        }
        std::string_view host_text = authority.substr(0, colon);
        if (host_text.empty()) {
            if (special) return std::nullopt;
            if (colon != std::string_view::npos || !url.username.empty() || !url.password.empty())
                return std::nullopt;
            url.host = "";
        } else {
            auto host = parse_host(host_text, special);
            if (!host) return std::nullopt;
            url.host = *host;
        }
        if (colon != std::string_view::npos) {
            std::string_view port = authority.substr(colon + 1);
            // A colon with nothing after it counts as no port.
            if (!port.empty()) {
                if (!std::all_of(port.begin(), port.end(), ascii_digit)) return std::nullopt;
                unsigned long value = 0;
                for (char c : port) {
                    value = value * 10 + static_cast<unsigned long>(c - '0');
                    // Testing after each digit stops long before `value` could overflow and makes
                    // the casts to 16 bits exact.
                    if (value > 65535) return std::nullopt;
                }
                if (default_port(url.scheme) != std::optional<std::uint16_t>(static_cast<std::uint16_t>(value)))
                    url.port = static_cast<std::uint16_t>(value);
            }
        }
        parse_path(url, rest);
    } else if (!rest.empty() && rest[0] == '/') {
        if (auto q = rest.find('?'); q != std::string_view::npos) {
            query = rest.substr(q + 1);
            rest = rest.substr(0, q);
        }
        parse_path(url, rest);
    } else {
        if (auto q = rest.find('?'); q != std::string_view::npos) {
            query = rest.substr(q + 1);
            rest = rest.substr(0, q);
        }
        url.opaque_path = true;
        // Opaque text is not split into segments, so dots and slashes in it stay as written.
        url.opaque = percent_encode(rest, EncodeSet::C0Control);
    }

    // The two query sets differ in the apostrophe, which is encoded for special schemes.
    if (query) url.query = percent_encode(*query, special ? EncodeSet::SpecialQuery : EncodeSet::Query);
    if (fragment) url.fragment = percent_encode(*fragment, EncodeSet::Fragment);
    return url;
}

}  // namespace shell
