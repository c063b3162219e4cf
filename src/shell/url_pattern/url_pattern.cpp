// URL patterns: constructor strings split into eight component patterns, each compiled
// to a regular expression and tested against the matching component of a parsed URL.
#include <algorithm>
#include <map>
#include <mutex>

#include "encoding.hpp"
#include "shell/url_pattern.hpp"

namespace shell {

namespace {

using namespace urlenc;

// ---------------------------------------------------------------------------------------
// Code points

std::u32string decode_utf8(std::string_view in) {
    // The length is checked before any continuation byte is read, so a sequence cut off at the end
    // is not read past the input. A bad sequence yields U+FFFD and advances by one byte, so
    // decoding picks up again at the next one. The bytes C3 A9 give (3 << 6) | 0x29 = 0xE9.
    std::u32string out;
    for (std::size_t i = 0; i < in.size();) {
        unsigned char c = in[i];
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        bool ok = len > 0 && i + len <= in.size();
        for (int k = 1; ok && k < len; ++k) {
            unsigned char cc = in[i + k];
            if ((cc >> 6) != 2) ok = false;
            else cp = (cp << 6) | (cc & 0x3F);
        }
        if (!ok) {
            out += U'\uFFFD';
            ++i;
            continue;
        }
        out += cp;
        i += len;
    }
    return out;
}

// Brings slices back to bytes: the tokenizer counts in code points, while the encoders and the
// regular expressions work on bytes.
std::string encode_utf8(std::u32string_view in) {
    std::string out;
    for (char32_t cp : in) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

bool ascii_alnum(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// `first` bars digits from the start of a name. The ':' in ":8080" thus opens no group, and a
// written name cannot equal the numbers given to unnamed groups.
bool name_code_point(char32_t c, bool first) {
    if (c == '$' || c == '_') return true;
    // U+FFFD is what decode_utf8 puts in place of broken bytes, so such bytes end a name.
    if (c >= 0x80) return c != 0xFFFD;  // identifier characters beyond ASCII
    if (first) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return ascii_alnum(c);
}

// ---------------------------------------------------------------------------------------
// Tokenizer

enum class TokenType { Open, Close, Regexp, Name, Char, EscapedChar, OtherModifier, Asterisk, End, InvalidChar };

// `value` leaves out the syntax around the text: ":id" holds "id", "(a+)" holds "a+", and an
// escape holds just the escaped character. `index` still points at the start of the whole token,
// and parse_constructor_string relies on that to slice the input.
struct Token {
    TokenType type;
    std::size_t index;  // position in the input
    std::u32string value;
};

// Strict tokenizing refuses the first invalid text; lenient tokenizing keeps it as a token.
tabulexa::Result<std::vector<Token>> tokenize(const std::u32string& input, bool lenient) {
    std::vector<Token> tokens;
    std::size_t index = 0;
    const std::size_t n = input.size();
    // Set in strict mode alone. error() then also moves `index` to the end, and the function fails
    // after the loop instead of returning the list.
    std::optional<std::size_t> invalid_at;
    auto error = [&](std::size_t value_pos, std::size_t next_pos) {
        if (!lenient) {
            invalid_at = value_pos;
            index = n;  // ends the loop
            return;
        }
        tokens.push_back({TokenType::InvalidChar, value_pos, input.substr(value_pos, next_pos - value_pos)});
        index = next_pos;
    };
    auto add = [&](TokenType type, std::size_t next, std::size_t value_pos, std::size_t value_len) {
        // `index` still marks the start of the token here, so it may move only after the push.
        tokens.push_back({type, index, input.substr(value_pos, value_len)});
        index = next;
    };
    while (index < n) {
        const char32_t c = input[index];
        const std::size_t next = index + 1;
        if (c == '*') { add(TokenType::Asterisk, next, index, 1); continue; }
        if (c == '+' || c == '?') { add(TokenType::OtherModifier, next, index, 1); continue; }
        if (c == '\\') {
            // A backslash at the very end has nothing to escape.
            if (index == n - 1) { error(index, next); continue; }
            add(TokenType::EscapedChar, next + 1, next, 1);
            continue;
        }
        if (c == '{') { add(TokenType::Open, next, index, 1); continue; }
        if (c == '}') { add(TokenType::Close, next, index, 1); continue; }
        if (c == ':') {
            std::size_t pos = next;
            while (pos < n && name_code_point(input[pos], pos == next)) ++pos;
            if (pos <= next) { error(index, next); continue; }
            add(TokenType::Name, pos, next, pos - next);
            continue;
        }
        if (c == '(') {
            // Looks for the matching ')', with `depth` counting the open ones. The body must be
            // ASCII, may not start with '?', and an inner '(' has to be followed by '?'. So
            // "((a))" is invalid, while "((?:a)+)" is a Regexp token with the value "(?:a)+".
            int depth = 1;
            std::size_t pos = next;
            bool failed = false;
            while (pos < n) {
                char32_t rc = input[pos];
                if (rc >= 0x80 || (pos == next && rc == '?')) { failed = true; break; }
                if (rc == '\\') {
                    if (pos == n - 1 || input[pos + 1] >= 0x80) { failed = true; break; }
                    // Steps over the escaped character too, so that an escaped parenthesis does
                    // not change `depth`.
                    pos += 2;
                    continue;
                }
                if (rc == ')') {
                    if (--depth == 0) { ++pos; break; }
                } else if (rc == '(') {
                    ++depth;
                    if (pos == n - 1 || input[pos + 1] != '?') { failed = true; break; }
                }
                ++pos;
            }
            // The body lies between `next` and the closing parenthesis, hence the length pos -
            // next - 1. An empty "()" is invalid, and so is a group that was never closed.
            if (failed || depth != 0 || pos - next - 1 == 0) { error(index, next); continue; }
            add(TokenType::Regexp, pos, next, pos - next - 1);
            continue;
        }
        add(TokenType::Char, next, index, 1);
    }
    if (invalid_at) return tabulexa::fail("invalid pattern text at position " + std::to_string(*invalid_at));
    // End carries the input length as its index, so the slice of the last component runs to the
    // end of the text. It also lets the parsers look at the current token without a bounds check.
    tokens.push_back({TokenType::End, index, {}});
    return tokens;
}

// ---------------------------------------------------------------------------------------
// Constructor strings

enum Comp { Protocol, Username, Password, Hostname, Port, Pathname, Search, Hash, CompCount };

// Indexed by Comp, so the order must follow the enum.
const char* const kComponentNames[CompCount] = {"protocol", "username", "password", "hostname",
                                                "port",     "pathname", "search",   "hash"};

bool special_scheme(std::string_view s) {
    return s == "ftp" || s == "file" || s == "http" || s == "https" || s == "ws" || s == "wss";
}

// `delimiter` is the text that a bare ":name" cannot cross. `prefix` is the character that,
// standing right before a group, is taken into it and so shares its modifier.
struct PatternOptions {
    std::u32string delimiter;
    std::u32string prefix;
};

// Encodes a component's fixed text; the error when the text cannot stand in that component.
using Encoder = tabulexa::Result<std::string> (*)(std::string_view);

enum class Modifier { None, Optional, ZeroOrMore, OneOrMore };
enum class PartType { FixedText, Regexp, SegmentWildcard, FullWildcard };

// `value` is encoded text for FixedText and expression source for Regexp; both wildcards leave it
// empty. `name` is empty for fixed text and filled for each kind of group.
struct Part {
    PartType type;
    std::string value;
    Modifier modifier = Modifier::None;
    std::string name, prefix, suffix;
};

// Makes fixed text match literally: "a.b" becomes "a\.b", where the bare dot would match other
// characters as well.
std::string escape_regexp(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (std::string_view(".+*?^${}()[]|/\\").find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

// Parses one component's pattern string into parts.
tabulexa::Result<std::vector<Part>> parse_pattern_string(const std::u32string& input, const PatternOptions& options,
                                                         Encoder encode) {
    // Strict, so a character that the lenient pass over the whole constructor string let through
    // is refused once its component is parsed.
    auto tokenized = tokenize(input, false);
    if (!tokenized) return tokenized.error();
    // The list does not change from here on, so the Token pointers handed out by the lambdas below
    // stay valid.
    const std::vector<Token> tokens = std::move(tokenized).value();
    std::vector<Part> parts;
    // Collects fixed text until a group or the end forces a flush, so neighbouring characters
    // become one part and are encoded together.
    std::string pending;
    std::size_t index = 0;
    int next_numeric_name = 0;
    // With "/" as the delimiter this is "[^\/]+?"; without one it matches any text of at least one
    // character. compile_component builds the same string for generate_regexp. Change both
    // together, because a part recognised by this string drops its own value.
    const std::string segment_wildcard =
        options.delimiter.empty() ? std::string("[\\s\\S]+?") : "[^" + escape_regexp(encode_utf8(options.delimiter)) + "]+?";

    // End is consumed only by the last test of the main loop, so `index` is in range whenever a
    // token is looked up.
    auto try_consume = [&](TokenType type) -> const Token* {
        if (tokens[index].type != type) return nullptr;
        return &tokens[index++];
    };
    auto try_modifier = [&]() -> const Token* {
        if (auto t = try_consume(TokenType::OtherModifier)) return t;
        return try_consume(TokenType::Asterisk);
    };
    auto try_regexp_or_wildcard = [&](const Token* name) -> const Token* {
        const Token* t = try_consume(TokenType::Regexp);
        // After a name the '*' is left for try_modifier: ":id*" is a repeated group, whereas a '*'
        // without a name is a wildcard.
        if (!name && !t) t = try_consume(TokenType::Asterisk);
        return t;
    };
    auto consume_text = [&]() {
        std::u32string text;
        for (;;) {
            const Token* t = try_consume(TokenType::Char);
            if (!t) t = try_consume(TokenType::EscapedChar);
            if (!t) break;
            text += t->value;
        }
        return text;
    };
    auto flush_pending = [&]() -> tabulexa::Outcome {
        if (pending.empty()) return tabulexa::Unit{};
        auto text = encode(pending);
        if (!text) return text.error();
        parts.push_back({PartType::FixedText, std::move(text).value(), Modifier::None, "", "", ""});
        pending.clear();
        return tabulexa::Unit{};
    };
    // Fixed parts have an empty name and groups never do, so the two kinds cannot clash.
    auto is_duplicate = [&](const std::string& name) {
        return std::any_of(parts.begin(), parts.end(), [&](const Part& p) { return p.name == name; });
    };
    auto add_part = [&](const std::u32string& prefix, const Token* name_token, const Token* regexp_or_wildcard,
                        const std::u32string& suffix, const Token* modifier_token) -> tabulexa::Outcome {
        Modifier modifier = Modifier::None;
        if (modifier_token) {
            if (modifier_token->value == U"?") modifier = Modifier::Optional;
            else if (modifier_token->value == U"*") modifier = Modifier::ZeroOrMore;
            else if (modifier_token->value == U"+") modifier = Modifier::OneOrMore;
        }
        // Braces without a group or modifier change nothing, so the text of "{abc}" simply joins
        // the fixed text around it.
        if (!name_token && !regexp_or_wildcard && modifier == Modifier::None) {
            pending += encode_utf8(prefix);
            return tabulexa::Unit{};
        }
        // Text collected so far has to become a part before this one, or the parts would end up
        // out of order.
        if (auto flushed = flush_pending(); !flushed) return flushed;
        if (!name_token && !regexp_or_wildcard) {
            // Something like "{}?" matches nothing and needs no part.
            if (prefix.empty()) return tabulexa::Unit{};
            auto text = encode(encode_utf8(prefix));
            if (!text) return text.error();
            parts.push_back({PartType::FixedText, std::move(text).value(), modifier, "", "", ""});
            return tabulexa::Unit{};
        }
        std::string regexp_value;
        if (!regexp_or_wildcard) regexp_value = segment_wildcard;
        else if (regexp_or_wildcard->type == TokenType::Asterisk) regexp_value = ".*";
        else regexp_value = encode_utf8(regexp_or_wildcard->value);
        PartType type = PartType::Regexp;
        // A written "(.*)" means the same as '*', and an expression spelled like the segment
        // wildcard the same as a plain ":name". Folding them together lets compile_component treat
        // "(.*)" at the end as an open end, without a regular expression.
        if (regexp_value == segment_wildcard) {
            type = PartType::SegmentWildcard;
            regexp_value.clear();
        } else if (regexp_value == ".*") {
            type = PartType::FullWildcard;
            regexp_value.clear();
        }
        std::string name;
        // Unnamed groups are called "0", "1" and so on, in order of appearance.
        if (name_token) name = encode_utf8(name_token->value);
        else name = std::to_string(next_numeric_name++);
        if (is_duplicate(name)) return tabulexa::fail("duplicate group name " + name);
        // Prefix and suffix go through the component's encoder, but the body of a Regexp does not.
        // A written expression is therefore compared with the encoded form of the URL text.
        auto encoded_prefix = encode(encode_utf8(prefix));
        if (!encoded_prefix) return encoded_prefix.error();
        auto encoded_suffix = encode(encode_utf8(suffix));
        if (!encoded_suffix) return encoded_suffix.error();
        parts.push_back({type, regexp_value, modifier, name, std::move(encoded_prefix).value(),
                         std::move(encoded_suffix).value()});
        return tabulexa::Unit{};
    };

    while (index < tokens.size()) {
        // A character directly before a group is taken together with it, as its possible prefix.
        // In a path, "/:id?" makes the slash optional along with the id.
        const Token* char_token = try_consume(TokenType::Char);
        const Token* name_token = try_consume(TokenType::Name);
        const Token* regexp_or_wildcard = try_regexp_or_wildcard(name_token);
        if (name_token || regexp_or_wildcard) {
            std::u32string prefix;
            if (char_token) prefix = char_token->value;
            // A character that is not the component's prefix stays ordinary text. In a host, the
            // '.' of "a.:b" goes to `pending`, since hosts have an empty prefix option, and a
            // modifier on the group leaves the dot required.
            if (!prefix.empty() && prefix != options.prefix) {
                pending += encode_utf8(prefix);
                prefix.clear();
            }
            if (auto flushed = flush_pending(); !flushed) return flushed.error();
            const Token* modifier = try_modifier();
            if (auto added = add_part(prefix, name_token, regexp_or_wildcard, U"", modifier); !added)
                return added.error();
            continue;
        }
        // The character was consumed above in the hope of a group, so it has to be added as text
        // here or it would be lost.
        const Token* fixed = char_token;
        if (!fixed) fixed = try_consume(TokenType::EscapedChar);
        if (fixed) {
            pending += encode_utf8(fixed->value);
            continue;
        }
        if (try_consume(TokenType::Open)) {
            // In braces any text can be prefix or suffix, not just the component's own prefix:
            // "{-:id}?" makes the dash optional with the id. There is room for one group, so a
            // second one or a nested brace fails the test for the closing brace.
            std::u32string prefix = consume_text();
            const Token* inner_name = try_consume(TokenType::Name);
            const Token* inner_regexp = try_regexp_or_wildcard(inner_name);
            std::u32string suffix = consume_text();
            if (!try_consume(TokenType::Close)) return tabulexa::fail("unclosed group in pattern");
            const Token* modifier = try_modifier();
            if (auto added = add_part(prefix, inner_name, inner_regexp, suffix, modifier); !added) return added.error();
            continue;
        }
        // What is left is End or a token that has no place here, such as a stray '}' or '+'. The
        // flush comes first so that trailing text is not dropped.
        if (auto flushed = flush_pending(); !flushed) return flushed.error();
        if (!try_consume(TokenType::End)) return tabulexa::fail("unexpected character in pattern");
    }
    return parts;
}

std::string modifier_text(Modifier m) {
    switch (m) {
        case Modifier::Optional: return "?";
        case Modifier::ZeroOrMore: return "*";
        case Modifier::OneOrMore: return "+";
        default: return "";
    }
}

// Joins the parts into one expression anchored at both ends. A path "/books/:id?" has the fixed
// text "/books" and an optional group with prefix "/", which gives "^\/books(?:\/([^\/]+?))?$".
// `segment_wildcard` must be built from the delimiter the parts were parsed with.
std::string generate_regexp(const std::vector<Part>& parts, const std::string& segment_wildcard) {
    std::string result = "^";
    for (const Part& part : parts) {
        if (part.type == PartType::FixedText) {
            if (part.modifier == Modifier::None) result += escape_regexp(part.value);
            else result += "(?:" + escape_regexp(part.value) + ")" + modifier_text(part.modifier);
            continue;
        }
        std::string value = part.value;
        if (part.type == PartType::SegmentWildcard) value = segment_wildcard;
        else if (part.type == PartType::FullWildcard) value = ".*";
        const std::string mod = modifier_text(part.modifier);
        // Without prefix or suffix a '*' or '+' goes inside the capture, so the group holds the
        // whole run and not just its last round.
        if (part.prefix.empty() && part.suffix.empty()) {
            if (part.modifier == Modifier::None || part.modifier == Modifier::Optional)
                result += "(" + value + ")" + mod;
            else
                result += "((?:" + value + ")" + mod + ")";
            continue;
        }
        const std::string prefix = escape_regexp(part.prefix), suffix = escape_regexp(part.suffix);
        if (part.modifier == Modifier::None || part.modifier == Modifier::Optional) {
            result += "(?:" + prefix + "(" + value + ")" + suffix + ")" + mod;
            continue;
        }
        // Between two repetitions the suffix of one and the prefix of the next must appear. For
        // "/:p+" this gives "(?:\/((?:[^\/]+?)(?:\/(?:[^\/]+?))*))", which captures "a/b" from
        // "/a/b". The '*' form is the same with the whole made optional.
        result += "(?:" + prefix + "((?:" + value + ")(?:" + suffix + prefix + "(?:" + value + "))*)" + suffix + ")";
        if (part.modifier == Modifier::ZeroOrMore) result += "?";
    }
    return result + "$";
}

// Encoders of fixed text, per component.
tabulexa::Result<std::string> encode_protocol(std::string_view s) {
    // Lowercased because parse_url stores schemes in lowercase; "HTTPS" in a pattern would
    // otherwise match nothing.
    std::string out(s);
    for (auto& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))
            return tabulexa::fail("invalid protocol in pattern: " + std::string(s));
    }
    return out;
}
tabulexa::Result<std::string> encode_userinfo(std::string_view s) { return percent_encode(s, EncodeSet::Userinfo); }
tabulexa::Result<std::string> encode_hostname(std::string_view s) {
    std::string out(s);
    for (auto& c : out) {
        unsigned char u = static_cast<unsigned char>(c);
        // `u` keeps the original byte for the tests below while `c` is lowercased in place, as
        // parse_host does with the names of special URLs.
        if (u >= 'A' && u <= 'Z') c = static_cast<char>(u + 32);
        if (u <= 0x20 || u == '#' || u == '%' || u == '/' || u == ':' || u == '<' || u == '>' || u == '?' ||
            u == '@' || u == '\\' || u == '^' || u == '|' || u == 0x7F)
            return tabulexa::fail("invalid hostname in pattern: " + std::string(s));
    }
    return out;
}
tabulexa::Result<std::string> encode_ipv6_hostname(std::string_view s) {
    // Lowercase again, since parse_ipv6 prints its hex digits that way. Unlike encode_hostname,
    // this one lets ':' through.
    std::string out(s);
    for (auto& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '[' || c == ']' || c == ':' || c == '.'))
            return tabulexa::fail("invalid IPv6 hostname in pattern: " + std::string(s));
    }
    return out;
}
tabulexa::Result<std::string> encode_port(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return tabulexa::fail("invalid port in pattern: " + std::string(s));
    return std::string(s);
}
// The same set that parse_path uses, so both sides of the comparison have one form: "/a b" in a
// pattern becomes "/a%20b".
tabulexa::Result<std::string> encode_path(std::string_view s) { return percent_encode(s, EncodeSet::Path); }
tabulexa::Result<std::string> encode_opaque(std::string_view s) { return percent_encode(s, EncodeSet::C0Control); }
tabulexa::Result<std::string> encode_search(std::string_view s) { return percent_encode(s, EncodeSet::SpecialQuery); }
tabulexa::Result<std::string> encode_hash(std::string_view s) { return percent_encode(s, EncodeSet::Fragment); }

// A `literal` means that matching needs no regular expression: the value must equal it, or start
// with it when `open_ended` is set. The expression is generated in either case.
struct Compiled {
    std::string pattern;
    std::string regexp;
    // Set when the parts are plain text, optionally ended by one full wildcard.
    std::optional<std::string> literal;
    bool open_ended = false;
};

tabulexa::Result<Compiled> compile_component(const std::string& text, const PatternOptions& options, Encoder encode) {
    auto parsed = parse_pattern_string(decode_utf8(text), options, encode);
    if (!parsed) return parsed.error();
    const std::vector<Part>& parts = *parsed;
    const std::string segment_wildcard =
        options.delimiter.empty() ? std::string("[\\s\\S]+?") : "[^" + escape_regexp(encode_utf8(options.delimiter)) + "]+?";
    Compiled compiled{text, generate_regexp(parts, segment_wildcard), std::nullopt, false};
    std::string literal;
    bool simple = true;
    for (std::size_t i = 0; i < parts.size() && simple; ++i) {
        const Part& part = parts[i];
        if (part.type == PartType::FixedText && part.modifier == Modifier::None) {
            literal += part.value;
        } else if (i + 1 == parts.size() && part.type == PartType::FullWildcard && part.modifier == Modifier::None &&
                   part.suffix.empty()) {
            literal += part.prefix;
            compiled.open_ended = true;
        } else {
            simple = false;
        }
    }
    if (simple) compiled.literal = std::move(literal);
    return compiled;
}

// The regular expression of a component, or why the library refused it.
tabulexa::Result<std::regex> component_regex(const std::string& regexp, Comp c) {
    // std::regex reports bad syntax by throwing. Patterns may contain written expressions, so this
    // is turned into an ordinary error that names the component.
    try {
        return std::regex(regexp, std::regex::ECMAScript);
    } catch (const std::regex_error& e) {
        return tabulexa::fail(std::string("invalid regular expression in ") + kComponentNames[c] + ": " + e.what());
    }
}

// Tells whether the pattern matches at least one special scheme: "http{s}?" and "*" do, "data"
// does not. The constructor parser needs the answer to find the host and the default path, the
// builder to choose how paths are compiled.
tabulexa::Result<bool> protocol_matches_special(const std::string& protocol_pattern) {
    auto compiled = compile_component(protocol_pattern, {}, encode_protocol);
    if (!compiled) return compiled.error();
    const Compiled& c = *compiled;
    if (c.literal) {
        for (std::string_view scheme : {"ftp", "file", "http", "https", "ws", "wss"})
            if (c.open_ended ? scheme.starts_with(*c.literal) : scheme == *c.literal) return true;
        return false;
    }
    auto re = component_regex(c.regexp, Protocol);
    if (!re) return re.error();
    for (const char* scheme : {"ftp", "file", "http", "https", "ws", "wss"})
        if (std::regex_match(scheme, *re)) return true;
    return false;
}

// Splits a constructor string into component pattern texts (absent ones missing).
tabulexa::Result<std::map<Comp, std::string>> parse_constructor_string(std::string_view text) {
    // A state machine over lenient tokens. Init and Authority only look ahead: once a character
    // settles what comes first, they rewind to the start of the component and walk it again in the
    // right state. Components are sliced from the original input, so braces, escapes and groups
    // reach compile_component as written.
    const std::u32string input = decode_utf8(text);
    auto tokenized = tokenize(input, true);
    if (!tokenized) return tokenized.error();
    const std::vector<Token> tokens = std::move(tokenized).value();
    std::map<Comp, std::string> result;

    enum State { Init, SProtocol, Authority, SUsername, SPassword, SHostname, SPort, SPathname, SSearch, SHash, Done };
    State state = Init;
    // These count tokens, not characters. A state change or rewind sets `token_increment` to 0, so
    // that the step at the end of the loop does not skip the token just chosen.
    std::size_t token_index = 0, token_increment = 1, component_start = 0;
    int group_depth = 0, ipv6_depth = 0;
    bool protocol_special = false;

    // Looking past the end gives the End token, so the lookahead for the two slashes after a ':'
    // needs no check.
    auto safe_token = [&](std::size_t i) -> const Token& { return i < tokens.size() ? tokens[i] : tokens.back(); };
    auto state_comp = [](State s) -> Comp {
        switch (s) {
            case SProtocol: return Protocol;
            case SUsername: return Username;
            case SPassword: return Password;
            case SHostname: return Hostname;
            case SPort: return Port;
            case SPathname: return Pathname;
            case SSearch: return Search;
            default: return Hash;
        }
    };
    auto make_component = [&]() {
        const std::size_t start = safe_token(component_start).index;
        const std::size_t end = tokens[std::min(token_index, tokens.size() - 1)].index;
        return encode_utf8(std::u32string_view(input).substr(start, end - start));
    };
    // InvalidChar has to count as well, since the ':' before "//" or before a port number is
    // tokenized that way. A ':' directly before a letter starts a Name token and separates
    // nothing.
    auto non_special_char = [&](std::size_t i, char32_t value) {
        const Token& t = safe_token(i);
        if (t.value.size() != 1 || t.value[0] != value) return false;
        return t.type == TokenType::Char || t.type == TokenType::EscapedChar || t.type == TokenType::InvalidChar;
    };
    // A '?' either starts the search or modifies what stands before it. After a name, an
    // expression, a '}' or a '*' it is a modifier, so "/:id?" has no search, while the one in
    // "/a?b" starts it. Escaping it as "\?" starts the search in either position.
    auto is_search_prefix = [&]() {
        if (non_special_char(token_index, '?')) return true;
        const Token& t = tokens[token_index];
        if (t.value != U"?") return false;
        if (token_index == 0) return true;
        const Token& prev = safe_token(token_index - 1);
        return !(prev.type == TokenType::Name || prev.type == TokenType::Regexp || prev.type == TokenType::Close ||
                 prev.type == TokenType::Asterisk);
    };
    auto change_state = [&](State next, std::size_t skip) {
        // Init and Authority cover no component of their own, so they store nothing. The text is
        // cut before `state` and `component_start` move on below.
        if (state != Init && state != Authority && state != Done) result[state_comp(state)] = make_component();
        if (state != Init && next != Done) {
            const bool before_host = state == SProtocol || state == Authority || state == SUsername || state == SPassword;
            if (before_host && (next == SPort || next == SPathname || next == SSearch || next == SHash) &&
                !result.count(Hostname))
                result[Hostname] = "";
            if ((before_host || state == SHostname || state == SPort) && (next == SSearch || next == SHash) &&
                !result.count(Pathname))
                result[Pathname] = protocol_special ? "/" : "";
            if ((before_host || state == SHostname || state == SPort || state == SPathname) && next == SHash &&
                !result.count(Search))
                result[Search] = "";
        }
        state = next;
        // `skip` leaves the separator out of the next component. It is 0 on the way to the
        // pathname after a host or port, because the '/' belongs to the path.
        token_index += skip;
        component_start = token_index;
        token_increment = 0;
    };
    auto rewind_and_set = [&](State next) {
        token_index = component_start;
        token_increment = 0;
        state = next;
    };

    while (token_index < tokens.size()) {
        token_increment = 1;
        const Token& token = tokens[token_index];
        if (token.type == TokenType::End) {
            if (state == Init) {
                // No protocol: a relative pattern, which needs a base URL.
                return tabulexa::fail("pattern has no protocol");
            }
            if (state == Authority) {
                rewind_and_set(SHostname);
                token_index += token_increment;
                continue;
            }
            change_state(Done, 0);
            break;
        }
        if (token.type == TokenType::Open) {
            ++group_depth;
            token_index += token_increment;
            continue;
        }
        // Nothing inside braces separates components, so the '/' of "{a/b}" is passed over. The
        // closing brace goes on to the switch, where it equals no separator.
        if (group_depth > 0) {
            if (token.type == TokenType::Close) {
                --group_depth;
            } else {
                token_index += token_increment;
                continue;
            }
        }
        switch (state) {
            case Init:
                // A ':' proves that there is a protocol; one that never comes leads to the error
                // at End.
                if (non_special_char(token_index, ':')) rewind_and_set(SProtocol);
                break;
            case SProtocol:
                if (non_special_char(token_index, ':')) {
                    // The text up to this ':' is compiled here just to learn whether it can be a
                    // special scheme; build() compiles it again for the pattern.
                    auto special = protocol_matches_special(make_component());
                    if (!special) return special.error();
                    protocol_special = *special;
                    State next = SPathname;
                    std::size_t skip = 1;
                    // The three tokens of "://" are skipped together. A special protocol has an
                    // authority even without slashes, so "https:a.com" names a host, while
                    // "data:x" goes straight to the pathname.
                    if (non_special_char(token_index + 1, '/') && non_special_char(token_index + 2, '/')) {
                        next = Authority;
                        skip = 3;
                    } else if (protocol_special) {
                        next = Authority;
                    }
                    change_state(next, skip);
                }
                break;
            case Authority:
                // An '@' before the first '/', '?' or '#' shows that the text begins with
                // credentials.
                if (non_special_char(token_index, '@')) rewind_and_set(SUsername);
                else if (non_special_char(token_index, '/') || is_search_prefix() || non_special_char(token_index, '#'))
                    rewind_and_set(SHostname);
                break;
            case SUsername:
                if (non_special_char(token_index, ':')) change_state(SPassword, 1);
                else if (non_special_char(token_index, '@')) change_state(SHostname, 1);
                break;
            case SPassword:
                if (non_special_char(token_index, '@')) change_state(SHostname, 1);
                break;
            case SHostname:
                // Colons inside brackets belong to an IPv6 address, so a port can start only at
                // depth 0.
                if (non_special_char(token_index, '[')) ++ipv6_depth;
                else if (non_special_char(token_index, ']')) --ipv6_depth;
                else if (non_special_char(token_index, ':') && ipv6_depth == 0) change_state(SPort, 1);
                else if (non_special_char(token_index, '/')) change_state(SPathname, 0);
                else if (is_search_prefix()) change_state(SSearch, 1);
                else if (non_special_char(token_index, '#')) change_state(SHash, 1);
                break;
            case SPort:
                if (non_special_char(token_index, '/')) change_state(SPathname, 0);
                else if (is_search_prefix()) change_state(SSearch, 1);
                else if (non_special_char(token_index, '#')) change_state(SHash, 1);
                break;
            case SPathname:
                if (is_search_prefix()) change_state(SSearch, 1);
                else if (non_special_char(token_index, '#')) change_state(SHash, 1);
                break;
            case SSearch:
                if (non_special_char(token_index, '#')) change_state(SHash, 1);
                break;
            case SHash:
            case Done:
                break;
        }
        token_index += token_increment;
    }
    if (result.count(Hostname) && !result.count(Port)) result[Port] = "";
    return result;
}

// A missing query or fragment reads as an empty one, so a pattern cannot tell "/a" from "/a?".
std::string url_component(const Url& url, int comp) {
    switch (comp) {
        case Protocol: return url.scheme;
        case Username: return url.username;
        case Password: return url.password;
        case Hostname: return url.hostname();
        case Port: return url.port_text();
        case Pathname: return url.pathname();
        case Search: return url.query.value_or("");
        default: return url.fragment.value_or("");
    }
}

}  // namespace

// Builds the pattern from its component texts.
class UrlPatternBuilder {
public:
    static tabulexa::Result<UrlPattern> build(std::map<Comp, std::string> init, bool scope_form) {
        if (!init.count(Protocol)) return tabulexa::fail("pattern has no protocol");
        if (scope_form) {
            for (Comp c : {Search, Hash})
                if (!init.count(c) || init[c].empty()) init[c] = "*";
            if (!init.count(Pathname) || init[Pathname].empty() || init[Pathname] == "/") init[Pathname] = "*";
        }
        // After this loop each component has a key, so the later init[...] lookups insert nothing.
        for (int c = 0; c < CompCount; ++c)
            if (!init.count(static_cast<Comp>(c))) init[static_cast<Comp>(c)] = "*";
        // A special scheme's default port is written as the empty port.
        if (special_scheme(init[Protocol])) {
            // parse_url drops a default port, so a pattern for "https" with port "443" has to ask
            // for the empty port or it would match nothing. This looks at the protocol text
            // itself; "http{s}?" is no scheme name and keeps its port.
            auto port = default_port(init[Protocol]);
            if (port && init[Port] == std::to_string(*port)) init[Port] = "";
        }

        UrlPattern pattern;
        // Fills the slot of one component. The regular expression is compiled only when
        // compile_component found no literal, and a failure ends the build with that component's
        // error.
        auto set = [&](Comp c, const PatternOptions& options, Encoder encode) -> tabulexa::Outcome {
            auto compiled = compile_component(init[c], options, encode);
            if (!compiled) return compiled.error();
            auto& component = pattern.components_[c];
            component.pattern = init[c];
            if (compiled->literal) {
                component.kind = compiled->open_ended ? UrlPattern::Component::Kind::Prefix
                                                      : UrlPattern::Component::Kind::Exact;
                component.literal = *compiled->literal;
                return tabulexa::Unit{};
            }
            component.kind = UrlPattern::Component::Kind::Regex;
            auto regex = component_regex(compiled->regexp, c);
            if (!regex) return regex.error();
            component.regex = std::move(regex).value();
            return tabulexa::Unit{};
        };
        // The protocol comes first because the way paths are compiled below depends on it.
        if (auto done = set(Protocol, {}, encode_protocol); !done) return done.error();
        auto special = protocol_matches_special(init[Protocol]);
        if (!special) return special.error();
        const std::string& host = init[Hostname];
        // An IPv6 host can begin with "[", "\[" or "{[". It needs its own encoder, since
        // encode_hostname refuses the colons.
        const bool ipv6 = !host.empty() && (host[0] == '[' || (host.size() > 1 && host[0] == '\\' && host[1] == '[') ||
                                            (host.size() > 1 && host[0] == '{' && host[1] == '['));
        struct Step {
            Comp comp;
            PatternOptions options;
            Encoder encode;
        };
        // In a host a group stops at '.', so ":sub.example.com" takes a single label. Under a
        // special protocol a path group stops at '/'; under others the path has no delimiter, and
        // ":x" can run across slashes.
        const Step rest[] = {
            {Username, {}, encode_userinfo},
            {Password, {}, encode_userinfo},
            {Hostname, {U".", U""}, ipv6 ? encode_ipv6_hostname : encode_hostname},
            {Port, {}, encode_port},
            *special ? Step{Pathname, {U"/", U"/"}, encode_path} : Step{Pathname, {}, encode_opaque},
            {Search, {}, encode_search},
            {Hash, {}, encode_hash},
        };
        for (const auto& [comp, options, encode] : rest)
            if (auto done = set(comp, options, encode); !done) return done.error();
        return pattern;
    }
};

namespace {

tabulexa::Result<UrlPattern> compile_as(std::string_view constructor_string, bool scope_form) {
    auto init = parse_constructor_string(constructor_string);
    if (!init) return init.error();
    return UrlPatternBuilder::build(std::move(init).value(), scope_form);
}

}  // namespace

tabulexa::Result<UrlPattern> UrlPattern::compile(std::string_view constructor_string) {
    return compile_as(constructor_string, false);
}

tabulexa::Result<UrlPattern> UrlPattern::compile_scope(std::string_view constructor_string) {
    return compile_as(constructor_string, true);
}

// Counted in bytes of a single component. Exact and prefix comparisons have no such limit.
constexpr std::size_t kMaxRegexInput = 4096;

bool UrlPattern::Component::matches(const std::string& value) const {
    switch (kind) {
        case Kind::Exact: return value == literal;
        case Kind::Prefix: return std::string_view(value).starts_with(literal);
        case Kind::Regex: break;
    }
    // The regular-expression engine recurses per character: longer values would exhaust
    // the stack, so they count as a failed test.
    if (value.size() > kMaxRegexInput) return false;
    try {
        // regex_match has to cover the whole value, in line with the anchors that generate_regexp
        // writes.
        return std::regex_match(value, regex);
    } catch (const std::regex_error&) {
        return false;  // e.g. too complex for the matcher: no match
    }
}

// The loop index serves both as the slot in components_ and as the Comp that url_component reads,
// so the builder must fill the slots in enum order. The first mismatch settles the result.
bool UrlPattern::test(const Url& url) const {
    for (int c = 0; c < CompCount; ++c)
        if (!components_[c].matches(url_component(url, c))) return false;
    return true;
}

// Text that does not parse as an absolute URL fails the test rather than raising an error.
bool UrlPattern::test(std::string_view url) const {
    auto parsed = parse_url(url);
    return parsed && test(*parsed);
}

tabulexa::Result<UrlScope> UrlScope::compile(const std::vector<std::string>& allow,
                                             const std::vector<std::string>& deny) {
    auto compile_all = [](const std::vector<std::string>& in, std::vector<UrlPattern>& out) -> tabulexa::Outcome {
        for (const auto& text : in) {
            auto pattern = UrlPattern::compile_scope(text);
            // The first bad entry ends the compilation, and its text goes into the message so that
            // the caller can find it in the list.
            if (!pattern) return tabulexa::fail("error deserializing scope: " + text + ": " + pattern.error().message);
            out.push_back(std::move(pattern).value());
        }
        return tabulexa::Unit{};
    };
    UrlScope scope;
    if (auto done = compile_all(allow, scope.allow_); !done) return done.error();
    if (auto done = compile_all(deny, scope.deny_); !done) return done.error();
    return scope;
}

// A deny match wins over an allow match, whatever the order of the entries. With an empty allow
// list nothing is allowed.
bool UrlScope::allows(const Url& url) const {
    for (const auto& p : deny_)
        if (p.test(url)) return false;
    for (const auto& p : allow_)
        if (p.test(url)) return true;
    return false;
}

tabulexa::Result<std::shared_ptr<const UrlScope>> UrlScope::cached(const std::vector<std::string>& allow,
                                                                   const std::vector<std::string>& deny) {
    // One cache for the whole process, guarded by the mutex. The scopes are const and handed out
    // by shared pointer, so callers go on using them after the lock is released.
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const UrlScope>> cache;
    std::string key;
    // The sign keeps an allowed entry apart from the same entry in the deny list, and '\x1f'
    // closes each one. Order counts: the same entries in another order get a scope of their own.
    for (const auto& a : allow) key += "+" + a + '\x1f';
    for (const auto& d : deny) key += "-" + d + '\x1f';
    {
        std::lock_guard lock(mutex);
        if (auto it = cache.find(key); it != cache.end()) return it->second;
    }
    // Other threads can use the cache meanwhile, at the price that two may compile the same lists
    // at once. Errors are not stored, so a bad list is compiled again at the next call.
    auto compiled = compile(allow, deny);  // outside the lock
    if (!compiled) return compiled.error();
    auto scope = std::make_shared<const UrlScope>(std::move(compiled).value());
    std::lock_guard lock(mutex);
    // emplace keeps an entry that another thread added in the meantime, so both callers get the
    // same scope and the spare one is dropped.
    return cache.emplace(key, std::move(scope)).first->second;
}

// An error means that a scope entry did not compile; a URL that is merely refused gives false.
tabulexa::Result<bool> url_allowed(const Url& url, const std::vector<std::string>& allow_scopes,
                                   const std::vector<std::string>& deny_scopes) {
    auto scope = UrlScope::cached(allow_scopes, deny_scopes);
    if (!scope) return scope.error();
    return (*scope)->allows(url);
}

tabulexa::Result<bool> url_allowed(std::string_view url, const std::vector<std::string>& allow_scopes,
                                   const std::vector<std::string>& deny_scopes) {
    auto scope = UrlScope::cached(allow_scopes, deny_scopes);  // invalid entries fail first
    if (!scope) return scope.error();
    auto parsed = parse_url(url);
    // A URL that does not parse gives false as well, so an error still points to the scope lists.
    return parsed && (*scope)->allows(*parsed);
}

}  // namespace shell
