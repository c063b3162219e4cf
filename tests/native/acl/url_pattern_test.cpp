// URL parsing, URL patterns, and the HTTP client's scope test on the built-in allow list.
#include <gtest/gtest.h>

#include "lib/permissions/permission_table.hpp"
#include "shell/url_pattern.hpp"

namespace {

// The answer of a scope test whose lists all compile.
template <class U>
bool allowed(const U& url, const std::vector<std::string>& allow, const std::vector<std::string>& deny) {
    auto answer = shell::url_allowed(url, allow, deny);
    if (!answer) throw std::runtime_error(answer.error().message);
    return *answer;
}

// A pattern that has to compile.
shell::UrlPattern compiled(const char* pattern, bool scope_form = false) {
    auto p = scope_form ? shell::UrlPattern::compile_scope(pattern) : shell::UrlPattern::compile(pattern);
    if (!p) throw std::runtime_error(p.error().message);
    return std::move(p).value();
}

TEST(UrlParseTest, SerialisesAsTheUrlStandardDoes) {
    struct Case {
        const char* input;
        const char* href;  // nullptr: not a URL
    };
    const Case cases[] = {
        {"https://example.com", "https://example.com/"},
        {"HTTPS://Example.COM:443/a/./b/../c?x=1#frag", "https://example.com/a/c?x=1#frag"},
        {"https://example.com:8443/", "https://example.com:8443/"},
        {"http://localhost:1420", "http://localhost:1420/"},
        {"http://localhost:80/x", "http://localhost/x"},
        {"  https://example.com/\t\n  ", "https://example.com/"},
        {"https:\\\\example.com\\a\\b", "https://example.com/a/b"},
        {"https:example.com/p", "https://example.com/p"},
        {"https://user:pa ss@example.com/", "https://user:pa%20ss@example.com/"},
        {"https://example.com/a b/ä?q=ä b'#f g", "https://example.com/a%20b/%C3%A4?q=%C3%A4%20b%27#f%20g"},
        {"https://EXAMPLE.com/%2e%2E/x", "https://example.com/x"},
        {"https://0x7f.1/", "https://127.0.0.1/"},
        {"http://127.0.0.1:1420/", "http://127.0.0.1:1420/"},
        {"http://[0:0:0:0:0:0:0:1]:8080/", "http://[::1]:8080/"},
        {"http://[2001:db8::1:0:0:1]/", "http://[2001:db8::1:0:0:1]/"},
        {"http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/"},
        {"https://bücher.de/", "https://xn--bcher-kva.de/"},
        {"data:text/plain,hello world", "data:text/plain,hello world"},
        {"ftp://files.example.com/pub", "ftp://files.example.com/pub"},
        {"file:///etc/hosts", "file:///etc/hosts"},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
        {"foo://host/p?q", "foo://host/p?q"},
        {"not a url", nullptr},
        {"https://", nullptr},
        {"https://exa mple.com/", nullptr},
        {"https://example.com:99999/", nullptr},
        {"https://example.com:12a/", nullptr},
        {"http://1.2.3.4.5/", nullptr},
        {"http://256.0.0.1/", nullptr},
        {"http://[::1/", nullptr},
        {"https://user@/", nullptr},
        {"1https://example.com/", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        auto url = shell::parse_url(c.input);
        if (!c.href) {
            EXPECT_FALSE(url.has_value()) << c.input << " -> " << (url ? url->href() : "");
            continue;
        }
        ASSERT_TRUE(url.has_value()) << c.input;
        EXPECT_EQ(url->href(), c.href) << c.input;
    }
}

TEST(UrlParseTest, ExposesTheComponentsPatternsMatchAgainst) {
    auto url = shell::parse_url("https://u:p@api.example.com:8443/v1/items?page=2#top");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme, "https");
    EXPECT_EQ(url->username, "u");
    EXPECT_EQ(url->password, "p");
    EXPECT_EQ(url->hostname(), "api.example.com");
    EXPECT_EQ(url->port_text(), "8443");
    EXPECT_EQ(url->pathname(), "/v1/items");
    EXPECT_EQ(url->query, "page=2");
    EXPECT_EQ(url->fragment, "top");
    EXPECT_EQ(shell::parse_url("https://example.com:443/")->port_text(), "");
    EXPECT_EQ(shell::default_port("wss"), 443);
    EXPECT_FALSE(shell::default_port("data"));
}

TEST(UrlPatternTest, ConstructorStringsSplitIntoComponents) {
    struct Case {
        const char* pattern;
        bool scope_form;
        std::array<const char*, 8> components;  // protocol .. hash
    };
    const Case cases[] = {
        {"https://*", false, {"https", "*", "*", "*", "", "*", "*", "*"}},
        {"https://*", true, {"https", "*", "*", "*", "", "*", "*", "*"}},
        {"http://localhost:*/*", true, {"http", "*", "*", "localhost", "*", "/*", "*", "*"}},
        {"https://www.google.com/", false, {"https", "*", "*", "www.google.com", "", "/", "*", "*"}},
        {"https://www.google.com/", true, {"https", "*", "*", "www.google.com", "", "*", "*", "*"}},
        {"https://example.com:443/a", true, {"https", "*", "*", "example.com", "", "/a", "*", "*"}},
        {"https://example.com/a?", false, {"https", "*", "*", "example.com", "", "/a", "", "*"}},
        {"https://example.com/a?", true, {"https", "*", "*", "example.com", "", "/a", "*", "*"}},
        {"https://example.com/a?x=1#h", true, {"https", "*", "*", "example.com", "", "/a", "x=1", "h"}},
        {"https://example.com#h", false, {"https", "*", "*", "example.com", "", "/", "", "h"}},
        {"https://user\\:pw@example.com/*", false, {"https", "user", "pw", "example.com", "", "/*", "*", "*"}},
        {"https://user:pw@example.com/*", false, {"https", "user:pw", "*", "example.com", "", "/*", "*", "*"}},
        {"http://[\\:\\:1]:8080/x", false, {"http", "*", "*", "[\\:\\:1]", "8080", "/x", "*", "*"}},
        {"https://:sub.example.com/:id", false, {"https", "*", "*", ":sub.example.com", "", "/:id", "*", "*"}},
        {"http{s}?://example.com/*", false, {"http{s}?", "*", "*", "example.com", "", "/*", "*", "*"}},
        {"data:*", false, {"data", "*", "*", "", "", "*", "*", "*"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + (c.scope_form ? " (scope)" : ""));
        auto p = compiled(c.pattern, c.scope_form);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(p.component(i), c.components[i]) << "component " << i;
    }
}

TEST(UrlPatternTest, MatchesAsTheStandardTestDoes) {
    struct Case {
        const char* pattern;
        const char* url;
        bool match;
    };
    const Case cases[] = {
        {"https://*.example.com/api/*", "https://a.b.example.com/api/x/y", true},
        {"https://*.example.com/api/*", "https://example.com/api/x", false},
        {"https://*.example.com/api/*", "http://a.example.com/api/x", false},
        {"https://example.com/users/:id", "https://example.com/users/42", true},
        {"https://example.com/users/:id", "https://example.com/users/42/edit", false},
        {"https://example.com/users/:id", "https://example.com/users/", false},
        {"https://example.com/users/:id?", "https://example.com/users", true},
        {"https://example.com/files/:rest+", "https://example.com/files/a/b/c", true},
        {"https://example.com/files/:rest*", "https://example.com/files", true},
        {"https://example.com/v:major(\\d+)/*", "https://example.com/v2/x", true},
        {"https://example.com/v:major(\\d+)/*", "https://example.com/vx/x", false},
        {"http{s}?://example.com/*", "http://example.com/a", true},
        {"http{s}?://example.com/*", "https://example.com/a", true},
        {"http{s}?://example.com/*", "ftp://example.com/a", false},
        {"https://example.com/a", "https://example.com/a?q", true},
        {"https://example.com/a?", "https://example.com/a?q", false},
        {"https://example.com/a?", "https://example.com/a", true},
        {"https://example.com/*", "https://EXAMPLE.com/x", true},
        {"https://example.com/*", "https://example.com:8443/x", false},
        {"https://example.com:8443/*", "https://example.com:8443/x", true},
        {"https://example.com/caf\xC3\xA9", "https://example.com/caf%C3%A9", true},
        {"https://example.com/a\\*b", "https://example.com/a*b", true},
        {"https://example.com/a\\*b", "https://example.com/axxb", false},
        {"http://[\\:\\:1]:*/*", "http://[0::1]:9/", true},
        {"https://example.com:port/", "https://example.comX/", true},
        {"data:*", "data:text/plain,x", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compiled(c.pattern).test(std::string_view(c.url)), c.match)
            << c.pattern << " vs " << c.url;
    EXPECT_FALSE(compiled("https://*").test(std::string_view("not a url")));
}

TEST(UrlPatternTest, InvalidPatternsAreRefused) {
    for (const char* bad : {"", "/relative/*", "*.example.com/", "https://example.com:8a/", "https://exa mple.com/", "https?://example.com/",
                            "https://example.com/(unclosed", "https://example.com/{a", "https://example.com/:id/:id",
                            "https://example.com/(?x)", "ht tp://example.com/"})
        EXPECT_FALSE(shell::UrlPattern::compile(bad)) << bad;
    // A protocol whose regular expression the library refuses is refused too, while the string is
    // still being split, not thrown out of compile().
    for (const char* bad : {"([a-z)://example.com/", "(a{2,1})://example.com/"}) {
        auto p = shell::UrlPattern::compile(bad);
        ASSERT_FALSE(p) << bad;
        EXPECT_TRUE(p.error().message.starts_with("invalid regular expression in protocol: ")) << p.error().message;
    }
}

// The built-in allow list with the production settings and with the test settings.
TEST(UrlAllowedTest, TheHttpAllowList) {
    const std::vector<std::string> production = {"https://*", "https://app.tabulexa.gr/*", "http://localhost:*/*",
                                                 "https://www.google.com/"};
    const std::vector<std::string> built_in(tabulexa::permissions::HTTP_ALLOW_LIST.begin(), tabulexa::permissions::HTTP_ALLOW_LIST.end());
    struct Case {
        const char* url;
        bool production, built_in;
    };
    const Case cases[] = {
        {"https://app.tabulexa.gr/api/users/me", true, true},
        {"https://app.tabulexa.gr:443/api/users/me", true, true},
        {"https://app.tabulexa.gr:8443/api/users/me", false, false},
        {"https://any.host.example/x?y#z", true, true},
        {"https://any.host.example:443/", true, true},
        {"https://any.host.example:8443/", false, false},
        {"https://www.google.com/search?q=ΑΦΜ", true, true},
        {"http://localhost:1420/", true, true},
        {"http://localhost/", true, true},
        {"http://localhost:38917/api/users/me", true, true},
        {"http://LOCALHOST:9/x", true, true},
        {"http://127.0.0.1:1420/", false, false},
        {"http://[::1]:1420/", false, false},
        {"http://app.tabulexa.gr/api/users/me", false, false},
        {"http://localhost.evil.example/", false, false},
        {"http://evil.example/?u=http://localhost:1/", false, false},
        {"ftp://localhost/x", false, false},
        {"data:text/plain,hi", false, false},
        {"ws://localhost:38918/app", false, false},
        {"not a url", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(allowed(c.url, production, {}), c.production) << c.url;
        EXPECT_EQ(allowed(c.url, built_in, {}), c.built_in) << c.url;
    }
}

TEST(UrlAllowedTest, DenyWinsAndAnEmptyAllowListAdmitsNothing) {
    const std::vector<std::string> allow = {"https://*"};
    EXPECT_TRUE(allowed("https://a.example/x", allow, {}));
    EXPECT_FALSE(allowed("https://a.example/x", allow, {"https://a.example/*"}));
    EXPECT_TRUE(allowed("https://b.example/x", allow, {"https://a.example/*"}));
    EXPECT_FALSE(allowed("https://a.example/x", {}, {}));
    auto url = shell::parse_url("https://a.example/x");
    ASSERT_TRUE(url);
    EXPECT_TRUE(allowed(*url, allow, {}));
}

TEST(UrlAllowedTest, AnInvalidEntryFailsWithTheScopeText) {
    auto answer = shell::url_allowed("https://a.example/", {"https://*", "https://exa mple.com/"}, {});
    ASSERT_FALSE(answer) << "no error";
    EXPECT_TRUE(answer.error().message.starts_with("error deserializing scope: https://exa mple.com/: "))
        << answer.error().message;
}

// A very long address is tested without exhausting the matcher.
TEST(UrlAllowedTest, LongUrlsAreTestedSafely) {
    const std::vector<std::string> built_in(tabulexa::permissions::HTTP_ALLOW_LIST.begin(), tabulexa::permissions::HTTP_ALLOW_LIST.end());
    const std::string long_query(1 << 20, 'q');
    EXPECT_TRUE(allowed("https://example.com/search?x=" + long_query + "#" + long_query, built_in, {}));
    EXPECT_TRUE(allowed("http://localhost:1/" + long_query, built_in, {}));
    EXPECT_FALSE(allowed("http://127.0.0.1:1/" + long_query, built_in, {}));
    // Patterns that need the regular-expression engine refuse over-long values instead.
    auto grouped = compiled("https://example.com/:section/*");
    EXPECT_TRUE(grouped.test(std::string_view("https://example.com/a/" + std::string(1000, 'x'))));
    EXPECT_FALSE(grouped.test(std::string_view("https://example.com/a/" + long_query)));
}

TEST(UrlAllowedTest, CompiledScopesAreShared) {
    const std::vector<std::string> allow = {"https://*", "http://localhost:*/*"};
    EXPECT_EQ(shell::UrlScope::cached(allow, {}).value(), shell::UrlScope::cached(allow, {}).value());
    EXPECT_NE(shell::UrlScope::cached(allow, {}).value(), shell::UrlScope::cached(allow, {"https://x.example/*"}).value());
}

}  // namespace
