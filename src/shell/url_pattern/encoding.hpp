// Percent-encode sets of the URL standard.
#pragma once

#include <string>
#include <string_view>

namespace shell::urlenc {

enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

// Bytes outside 0x20 to 0x7E belong to each set, so non-ASCII text is escaped byte by byte. The
// sets build on one another: Path extends Query, and Userinfo extends Path.
inline bool in_set(unsigned char c, EncodeSet set) {
    if (c < 0x20 || c > 0x7E) return true;
    auto query = [c] { return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>'; };
    auto path = [&] { return query() || c == '?' || c == '^' || c == '`' || c == '{' || c == '}'; };
    switch (set) {
        case EncodeSet::C0Control: return false;
        case EncodeSet::Fragment: return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
        case EncodeSet::Query: return query();
        case EncodeSet::SpecialQuery: return query() || c == '\'';
        case EncodeSet::Path: return path();
        case EncodeSet::Userinfo:
            return path() || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= ']') ||
                   c == '|';
    }
    return false;
}

// A '%' is in none of the sets and passes through, so text that already holds escapes is not
// encoded twice: "a b%20" with Path becomes "a%20b%20". The loop variable is unsigned, which keeps
// c >> 4 a valid index.
inline std::string percent_encode(std::string_view in, EncodeSet set) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(in.size());
    for (unsigned char c : in) {
        if (in_set(c, set)) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace shell::urlenc
