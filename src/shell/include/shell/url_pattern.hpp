// WHATWG URLs and URL patterns, and the URL test of the HTTP client's scopes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "result/result.hpp"

namespace shell {

// A parsed absolute URL (WHATWG URL standard, no base URL).
struct Url {
    std::string scheme;    // lower case, without ":"
    std::string username;  // percent-encoded
    std::string password;
    std::optional<std::string> host;  // serialised host: domain, IPv4 text or "[v6]"
    std::optional<std::uint16_t> port;  // absent when empty or the scheme's default port
    bool opaque_path = false;           // "data:", "mailto:" ... : the path is one text
    std::vector<std::string> path;      // segments (hierarchical paths)
    std::string opaque;                 // the opaque path
    std::optional<std::string> query;     // without "?"
    std::optional<std::string> fragment;  // without "#"

    bool special() const;
    std::string href() const;      // the serialised URL
    std::string pathname() const;  // "/a/b", or the opaque path
    std::string hostname() const;  // the serialised host ("" when none), "[::1]" for IPv6
    std::string port_text() const;  // "" or the decimal port
};

// Parses `input` as an absolute URL; nothing when it is not one.
std::optional<Url> parse_url(std::string_view input);

// The scheme's default port (80 for http, 443 for https, ...), if it has one.
std::optional<std::uint16_t> default_port(std::string_view scheme);

// A compiled URL pattern, made from a constructor string ("https://*.example.com/api/*").
// Components the string leaves out match anything; a pattern naming a host but no port
// matches the scheme's default port only. A component that needs a regular expression
// (named groups, modifiers, custom regexps) does not match a value longer than 4096 bytes.
class UrlPattern {
public:
    // The error explains why a pattern does not compile.
    static tabulexa::Result<UrlPattern> compile(std::string_view constructor_string);
    // The HTTP scope's form: an absent or empty search or hash becomes "*", an absent or
    // empty path, or "/", becomes "*"; then compiled as above.
    static tabulexa::Result<UrlPattern> compile_scope(std::string_view constructor_string);

    bool test(const Url& url) const;
    // False when the text is not a URL.
    bool test(std::string_view url) const;

    // Component pattern texts after parsing (protocol, username, password, hostname, port,
    // pathname, search, hash).
    const std::string& component(int index) const { return components_[index].pattern; }

private:
    friend class UrlPatternBuilder;
    struct Component {
        std::string pattern;
        // Plain text, or plain text followed by a wildcard, is compared directly; anything
        // else goes through the regular expression.
        enum class Kind { Exact, Prefix, Regex } kind = Kind::Prefix;
        std::string literal;
        std::regex regex;
        bool matches(const std::string& value) const;
    };
    Component components_[8];
};

// A compiled pair of allow / deny lists.
class UrlScope {
public:
    // The error names the entry that does not compile, as "error deserializing scope: ...".
    static tabulexa::Result<UrlScope> compile(const std::vector<std::string>& allow,
                                              const std::vector<std::string>& deny);
    // False when any deny pattern matches, else true when any allow pattern matches.
    bool allows(const Url& url) const;

    // Compiled once per distinct pair of lists and shared afterwards (thread-safe); a pair that
    // does not compile is not kept.
    static tabulexa::Result<std::shared_ptr<const UrlScope>> cached(const std::vector<std::string>& allow,
                                                                    const std::vector<std::string>& deny);

private:
    UrlScope() = default;

    std::vector<UrlPattern> allow_, deny_;
};

// The HTTP client's test of one URL against the joined scope lists (scope-form patterns).
// False when the URL does not parse or no allow entry matches; an error ("error deserializing
// scope: ...") when an entry is not a valid pattern.
tabulexa::Result<bool> url_allowed(std::string_view url, const std::vector<std::string>& allow_scopes,
                                   const std::vector<std::string>& deny_scopes);
tabulexa::Result<bool> url_allowed(const Url& url, const std::vector<std::string>& allow_scopes,
                                   const std::vector<std::string>& deny_scopes);

}  // namespace shell
