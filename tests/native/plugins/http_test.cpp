/*
 * Drives HttpClient through its whole request cycle, mostly against a small server on the loopback
 * interface, and compares what the caller gets with what the server saw. A request is first
 * admitted or refused by fetch, which yields a resource id; send then delivers the status and
 * headers, and read_body the content. Both report through callbacks, which the helpers of the same
 * names turn into blocking calls with a 30 second limit. An id is used up by reading the body or
 * by cancelling. Each test has its own temporary directory for the cookie file, so no cookies pass
 * between tests.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string_view>
#include <thread>

#include "loopback_server.hpp"
#include "plugins/http.hpp"
#include "shell/body_file.hpp"

namespace fs = std::filesystem;
using plugins::HttpClient;
using plugins::HttpRequestConfig;
using plugins::HttpResponseHead;
using testing_support::HttpRequest;
using testing_support::HttpResponse;
using testing_support::LoopbackServer;

namespace {

// The allow list the program's HTTP scopes carry (with the test settings' web service).
const std::vector<std::string> kAllow = {"https://*", "http://localhost:38917/*", "http://localhost:*/*",
                                         "https://www.google.com/"};

// The tests declare it before their client, so the client is destroyed first and its cookie
// directory still exists at that moment.
struct TempDir {
    fs::path path;
    TempDir() {
        char tmpl[] = "/tmp/plugins-http-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
};

// Holds either a head with an empty error, or no head and the error text.
struct Sent {
    std::optional<HttpResponseHead> head;
    std::string error;
};

// The resource id of a request that has to be admitted.
std::uint64_t admitted(HttpClient& c, const HttpRequestConfig& cfg, const std::vector<std::string>& allow,
                       const std::vector<std::string>& deny) {
    auto rid = c.fetch(cfg, allow, deny);
    // Throws because the ASSERT macros can't be used in a function that returns a value.
    // GoogleTest reports the exception as a failure of the running test.
    if (!rid) throw std::runtime_error("refused: " + rid.error().message);
    return *rid;
}

// The refusal of a request that may not be admitted.
std::string refusal(HttpClient& c, const HttpRequestConfig& cfg, const std::vector<std::string>& allow,
                    const std::vector<std::string>& deny) {
    auto rid = c.fetch(cfg, allow, deny);
    // An unexpected admission comes back as a word that equals none of the expected messages, so
    // the caller's comparison fails and shows it.
    return rid ? std::string("admitted") : rid.error().message;
}

// Waits for the callback, whichever thread it runs on. The result stays in the promise's shared
// state, so it makes no difference whether the callback fires before or after the future is taken.
Sent send(HttpClient& c, std::uint64_t rid) {
    std::promise<Sent> p;
    c.send(rid, [&p](tabulexa::Result<HttpResponseHead> h) {
        p.set_value(h ? Sent{*h, ""} : Sent{std::nullopt, h.error().message});
    });
    auto f = p.get_future();
    if (f.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return Sent{std::nullopt, "timed out"};
    return f.get();
}

// The body's bytes; from BodyFile::kFileFrom on as the file they were written into holds them:
// sealed against any change, the same bytes as the body's mapping and a NUL after them
// ("<not sealed>" otherwise).
std::string sealed_bytes(const shell::Body& b) {
    // Only a small body without a descriptor skips the checks. A small one that does carry a
    // descriptor is examined like a large one.
    if (b.sealed_fd < 0 && b.size < shell::BodyFile::kFileFrom) return std::string(b.data, b.size);
    constexpr int kSeals = F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
    const int seals = b.sealed_fd < 0 ? -1 : fcntl(b.sealed_fd, F_GET_SEALS);
    // Two bytes more than the body: one for the NUL and one to detect excess. For a body of 5
    // bytes, 7 are requested and exactly 6 must come back; 7 would mean the file goes on after the
    // NUL. The filler is not zero, so a NUL found at the end was really read from the file.
    std::string bytes(b.size + 2, '\x7f');
    if (seals < 0 || (seals & kSeals) != kSeals ||
        pread(b.sealed_fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(b.size + 1) ||
        bytes[b.size] != '\0' || bytes.compare(0, b.size, std::string_view(b.data, b.size)) != 0)
        return "<not sealed>";
    bytes.resize(b.size);
    return bytes;
}

// Gives the body and an empty error, or no body and the error text. The bytes are copied inside
// the callback, so nothing depends on the mapping afterwards. A large body that isn't sealed
// arrives as "<not sealed>" and fails the content comparison of the test.
std::pair<std::optional<std::string>, std::string> read_body(HttpClient& c, std::uint64_t rid) {
    std::promise<std::pair<std::optional<std::string>, std::string>> p;
    c.read_body(rid, [&p](tabulexa::Result<shell::Body> b) {
        if (b)
            p.set_value({sealed_bytes(*b), ""});
        else
            p.set_value({std::nullopt, b.error().message});
    });
    auto f = p.get_future();
    if (f.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return {std::nullopt, "timed out"};
    return f.get();
}

std::string header(const HttpResponseHead& h, const std::string& name) {
    for (const auto& [k, v] : h.headers)
        if (k == name) return v;
    return "<none>";
}

// An echo service: method, target, headers and body come back as JSON-ish text.
HttpResponse echo(const HttpRequest& r) {
    HttpResponse res;
    // Two request headers and the method travel back as response headers, so one reply shows what
    // arrived. X-Multi is sent twice to see that both copies survive. The status is left at the
    // default of HttpResponse.
    res.headers = {{"Content-Type", "application/json"}, {"X-Method", r.method}, {"X-Auth", r.header("authorization")},
                   {"X-Type", r.header("content-type")}, {"X-Multi", "one"}, {"X-Multi", "two"}};
    res.body = r.body;
    return res;
}

}  // namespace

TEST(Http, MethodsHeadersAndJsonBodiesReachTheServer) {
    LoopbackServer server(echo);
    TempDir dir;
    HttpClient client(dir.path / ".cookies");
    struct Case {
        std::string method;
        std::optional<std::string> body;
    };
    // POST appears with and without a body, since a missing body must reach the server as an empty
    // one and not as an error. The Greek text checks that UTF-8 passes unchanged.
    const std::vector<Case> cases = {
        {"GET", std::nullopt},
        {"POST", R"({"email":"a@b.gr","password":"σωστός κωδικός"})"},
        {"PUT", R"({"name":"Κατηγορία"})"},
        {"PATCH", R"([1,2,3])"},
        {"DELETE", std::nullopt},
        {"POST", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        HttpRequestConfig cfg;
        cfg.method = c.method;
        cfg.url = server.base() + "/api/categories/7";
        cfg.headers = {{"Accept", "application/json"},
                       {"Content-Type", "application/json"},
                       {"Authorization", "Bearer tok-123"}};
        cfg.body = c.body;
        auto rid = admitted(client, cfg, kAllow, {});
        auto sent = send(client, rid);
        ASSERT_TRUE(sent.head) << sent.error;
        EXPECT_EQ(sent.head->status, 200);
        EXPECT_EQ(sent.head->status_text, "OK");
        EXPECT_EQ(sent.head->url, server.base() + "/api/categories/7");
        EXPECT_EQ(header(*sent.head, "x-method"), c.method);
        EXPECT_EQ(header(*sent.head, "x-auth"), "Bearer tok-123");
        EXPECT_EQ(header(*sent.head, "x-type"), "application/json");
        int multi = 0;
        // Adds 1 for each matching header, so a client that merged or overwrote the pair would
        // give 1.
        for (const auto& [k, v] : sent.head->headers) multi += k == "x-multi";
        EXPECT_EQ(multi, 2) << "repeated headers are kept";
        auto [body, err] = read_body(client, rid);
        ASSERT_TRUE(body) << err;
        EXPECT_EQ(*body, c.body.value_or(""));
        // Requests run one after another, so the last one recorded belongs to this case.
        EXPECT_EQ(server.requests().back().method, c.method);
        EXPECT_EQ(server.requests().back().body, c.body.value_or(""));
    }
}

TEST(Http, StatusCodesReasonsAndRedirects) {
    LoopbackServer server([](const HttpRequest& r) {
        HttpResponse res;
        if (r.target == "/moved") {
            res.status = 302;
            res.reason = "Found";
            res.headers = {{"Location", "/final"}};
        } else if (r.target == "/final") {
            res.body = "landed";
        } else {
            // Every other path is a number: "/422" loses its slash and becomes status 422. A path
            // that isn't numeric would throw here.
            int code = std::stoi(r.target.substr(1));
            res.status = code;
            res.reason = code == 422 ? "Unprocessable Entity" : code == 500 ? "Internal Server Error" : "Custom";
            // A 204 reply has no content by definition, so none is sent.
            res.body = code == 204 ? "" : R"({"message":"x"})";
        }
        return res;
    });
    TempDir dir;
    HttpClient client(dir.path / ".cookies");
    // The reason "Custom" for 201 and 204 shows that the text comes from the server's status line
    // and not from a built-in table.
    const std::vector<std::tuple<std::string, int, std::string, std::string>> cases = {
        {"/201", 201, "Custom", R"({"message":"x"})"},
        {"/204", 204, "Custom", ""},
        {"/422", 422, "Unprocessable Entity", R"({"message":"x"})"},
        {"/500", 500, "Internal Server Error", R"({"message":"x"})"},
        {"/moved", 200, "OK", "landed"},
    };
    for (const auto& [path, status, reason, expected_body] : cases) {
        SCOPED_TRACE(path);
        HttpRequestConfig cfg;
        cfg.url = server.base() + path;
        auto rid = admitted(client, cfg, kAllow, {});
        auto sent = send(client, rid);
        ASSERT_TRUE(sent.head) << sent.error;
        EXPECT_EQ(sent.head->status, status);
        EXPECT_EQ(sent.head->status_text, reason);
        auto [body, err] = read_body(client, rid);
        ASSERT_TRUE(body) << err;
        EXPECT_EQ(*body, expected_body);
        // After a redirect the head must name the address that finally answered.
        if (path == "/moved") {
            EXPECT_EQ(sent.head->url, server.base() + "/final");
        }
    }
    // Redirects not followed when asked.
    HttpRequestConfig cfg;
    cfg.url = server.base() + "/moved";
    // A limit of zero hands the redirect itself to the caller as a normal response, with its
    // Location header readable. Running past a limit above zero is an error instead, as the
    // redirect test further down shows.
    cfg.max_redirections = 0;
    auto sent = send(client, admitted(client, cfg, kAllow, {}));
    ASSERT_TRUE(sent.head);
    EXPECT_EQ(sent.head->status, 302);
    EXPECT_EQ(header(*sent.head, "location"), "/final");
}

TEST(Http, LargeBodyArrivesWholeAndItsAnnouncedLengthIsOnlyAHint) {
    std::string big(20 * 1024 * 1024, '\0');
    // A varying pattern, so that a lost, repeated or swapped piece changes the content: byte 0 is
    // 0, and byte 1 is 7919 >> 3 = 989, which keeps 221 in its low eight bits.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 3);
    // Room is made for the length the server announces, within bounds; a server that announces
    // more than it sends (past any memory, or just past its body) gets a failed transfer.
    const auto size = static_cast<long long>(big.size());
    // Only -1 leads to a complete transfer. The others announce more than the 20 MiB that are
    // sent, the last by a single byte.
    for (long long declared : {-1LL, 1LL << 40, 3LL << 30, 64LL << 20, size + 1}) {
        LoopbackServer server([&](const HttpRequest&) {
            HttpResponse res;
            res.headers = {{"Content-Type", "application/octet-stream"}};
            res.body = big;
            res.declared_length = declared;
            return res;
        });
        TempDir dir;
        HttpClient client(dir.path / ".cookies");
        HttpRequestConfig cfg;
        cfg.url = server.base() + "/big";
        auto rid = admitted(client, cfg, kAllow, {});
        auto sent = send(client, rid);
        // The branch follows the client's own constant, so the expectation moves with it. A length
        // above the limit is known from the headers, so send already fails and there is no body to
        // read.
        if (declared > static_cast<long long>(HttpClient::kDefaultMaxBody)) {  // past the body limit
            EXPECT_FALSE(sent.head) << declared;
            EXPECT_EQ(sent.error, client.body_too_long_error());
            continue;
        }
        ASSERT_TRUE(sent.head) << declared;
        auto [body, err] = read_body(client, rid);
        // These lengths are within the limit, so the head is delivered; the failure shows only
        // when the connection ends short of the announced length.
        if (declared != -1) {
            EXPECT_FALSE(body) << declared;
            EXPECT_FALSE(err.empty()) << declared;
            continue;
        }
        ASSERT_TRUE(body) << err << declared;
        EXPECT_EQ(body->size(), big.size());
        // Compared inside EXPECT_TRUE so that a mismatch doesn't print both 20 MiB strings.
        EXPECT_TRUE(*body == big);
        // The body is read once; the resource is gone afterwards.
        auto again = read_body(client, rid);
        EXPECT_FALSE(again.first);
        EXPECT_EQ(again.second, "invalid resource id: " + std::to_string(rid));
    }
}

TEST(Http, BodiesPastTheLimitFailAsADroppedConnectionDoes) {
    // 1 << 20 is 1048576 bytes, which the error message shows as 1 MiB. The limit is inclusive:
    // 1048576 bytes pass, 1048577 fail.
    constexpr std::size_t kLimit = 1u << 20;
    struct Case {
        const char* name;
        std::size_t size;
        bool announced;      // Content-Length sent
        bool head_arrives;   // the status reaches the caller before the failure
        // Looked at only when the head arrived; otherwise the case ends with the error from send.
        bool body_arrives;
    };
    // An announced length over the limit fails before the head is handed over. Without one the
    // client has to count what it receives, so the head is already out and the failure comes with
    // the body.
    const Case cases[] = {
        {"just under, announced", kLimit - 1, true, true, true},
        {"at the limit, announced", kLimit, true, true, true},
        {"just under, to the close", kLimit - 1, false, true, true},
        {"just over, announced", kLimit + 1, true, false, false},
        {"just over, to the close", kLimit + 1, false, true, false},
        {"far over, to the close", 40u << 20, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string big(c.size, 'b');
        LoopbackServer server([&](const HttpRequest&) {
            HttpResponse res;
            res.body = big;
            // Without a length, the end of the connection marks the end of the body.
            res.no_length = !c.announced;
            res.chunk = 64u << 10;
            return res;
        });
        TempDir dir;
        HttpClient client(dir.path / ".cookies", kLimit);
        HttpRequestConfig cfg;
        cfg.url = server.base() + "/big";
        auto rid = admitted(client, cfg, kAllow, {});
        auto sent = send(client, rid);
        EXPECT_EQ(sent.head.has_value(), c.head_arrives) << sent.error;
        if (!sent.head) {
            EXPECT_EQ(sent.error, "the reply body is larger than 1 MiB; the transfer was cut off");
            continue;
        }
        auto [body, err] = read_body(client, rid);
        EXPECT_EQ(body.has_value(), c.body_arrives);
        if (body) {
            EXPECT_EQ(body->size(), c.size);
        } else {
            // The same text as for a failure in send, so a caller sees one message whichever stage
            // hits the limit.
            EXPECT_EQ(err, "the reply body is larger than 1 MiB; the transfer was cut off");
        }
    }
}

TEST(Http, CookiesPersistAcrossARestartInAPrivateFile) {
    LoopbackServer server([](const HttpRequest& r) {
        HttpResponse res;
        // Max-Age makes these cookies outlive the session; without it there would be no reason to
        // find them after a restart.
        if (r.target == "/login")
            res.headers = {{"Set-Cookie", "session=abc123; Max-Age=3600; Path=/; HttpOnly"},
                           {"Set-Cookie", "theme=dark; Max-Age=3600; Path=/"}};
        // The reply repeats the Cookie header it received, so the body shows exactly what the
        // client sent.
        res.body = r.header("cookie");
        return res;
    });
    TempDir dir;
    // The test never creates the "data" directory, so the client has to make it along with the
    // file.
    const fs::path jar = dir.path / "data" / ".cookies";
    {
        // The inner block destroys this client before another one opens the same file, which
        // stands for a restart of the program.
        HttpClient client(jar);
        HttpRequestConfig cfg;
        cfg.url = server.base() + "/login";
        auto rid = admitted(client, cfg, kAllow, {});
        ASSERT_TRUE(send(client, rid).head);
        read_body(client, rid);
        // Saved as soon as the cookies changed, not only at exit.
        ASSERT_TRUE(fs::exists(jar));
        cfg.url = server.base() + "/me";
        rid = admitted(client, cfg, kAllow, {});
        send(client, rid);
        auto [body, err] = read_body(client, rid);
        ASSERT_TRUE(body) << err;
        EXPECT_NE(body->find("session=abc123"), std::string::npos) << *body;
    }
    struct stat st {};
    ASSERT_EQ(::stat(jar.c_str(), &st), 0);
    // The mask drops the file type bits. What remains must be read and write for the owner alone,
    // since the file holds session cookies.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    HttpClient restarted(jar);
    HttpRequestConfig cfg;
    cfg.url = server.base() + "/me";
    auto rid = admitted(restarted, cfg, kAllow, {});
    ASSERT_TRUE(send(restarted, rid).head);
    auto [body, err] = read_body(restarted, rid);
    ASSERT_TRUE(body) << err;
    EXPECT_NE(body->find("session=abc123"), std::string::npos) << *body;
    EXPECT_NE(body->find("theme=dark"), std::string::npos) << *body;
}

TEST(Http, CancelAbortsARequestUnderWay) {
    LoopbackServer server([](const HttpRequest&) {
        HttpResponse res;
        // 2 MiB in pieces of 16 KiB is 128 pieces, and 128 times 20 ms is 2.56 s, so the body is
        // still on its way when the cancel comes.
        res.body = std::string(2 * 1024 * 1024, 'x');
        res.chunk = 16 * 1024;
        res.delay_ms = 20;  // about 2.5 s in all
        return res;
    });
    TempDir dir;
    HttpClient client(dir.path / ".cookies");
    HttpRequestConfig cfg;
    cfg.url = server.base() + "/slow";
    auto rid = admitted(client, cfg, kAllow, {});
    auto sent = send(client, rid);
    ASSERT_TRUE(sent.head) << sent.error;
    std::promise<std::string> body_error;
    // Calls the client directly, because the blocking helper would not return until the transfer
    // was over.
    client.read_body(rid, [&](tabulexa::Result<shell::Body> b) { body_error.set_value(b ? "body" : b.error().message); });
    // Gives the transfer time to get going, so the cancel meets a body partly received.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto t0 = std::chrono::steady_clock::now();
    client.cancel(rid);
    auto f = body_error.get_future();
    ASSERT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(f.get(), "request cancelled");
    // After the 100 ms pause about 2.4 s of sending remain. An end within 2 s therefore comes from
    // the cancel and not from the body running out.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    client.cancel(rid);  // twice: nothing happens
    // Cancelling removes the id, so a later send fails just as it would for an id that was never
    // given out.
    EXPECT_EQ(send(client, rid).error, "invalid resource id: " + std::to_string(rid));

    // Cancelled before it is sent.
    auto rid2 = admitted(client, cfg, kAllow, {});
    // No transfer exists yet at this point; the cancel only has to discard the admitted request.
    client.cancel(rid2);
    EXPECT_EQ(send(client, rid2).error, "invalid resource id: " + std::to_string(rid2));
}

TEST(Http, RefusalsComeBeforeAnythingIsSent) {
    LoopbackServer server(echo);
    TempDir dir;
    HttpClient client(dir.path / ".cookies");
    const std::string port = std::to_string(server.port());
    // The first case reaches the test's own server by number, yet the scope compares host text,
    // and only localhost is listed. The second shows that the message carries the parsed address,
    // with a slash added. An unsupported scheme or unreadable address gets its own message instead
    // of the scope one.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"http://127.0.0.1:" + port + "/api/x", "url not allowed on the configured scope: http://127.0.0.1:" + port + "/api/x"},
        {"http://127.0.0.1:1420", "url not allowed on the configured scope: http://127.0.0.1:1420/"},
        {"https://app.tabulexa.gr:8443/api", "url not allowed on the configured scope: https://app.tabulexa.gr:8443/api"},
        {"http://app.tabulexa.gr/api/login", "url not allowed on the configured scope: http://app.tabulexa.gr/api/login"},
        {"ftp://files.example.com/a.txt", "scheme ftp not supported"},
        {"mailto:someone@example.com", "scheme mailto not supported"},
        {"file:///etc/passwd", "scheme file not supported"},
        {"no url at all", "invalid url: no url at all"},
    };
    for (const auto& [url, text] : cases) {
        SCOPED_TRACE(url);
        HttpRequestConfig cfg;
        cfg.url = url;
        EXPECT_EQ(refusal(client, cfg, kAllow, {}), text);
    }
    HttpRequestConfig cfg;
    cfg.url = server.base() + "/x";
    const std::string refused = "url not allowed on the configured scope: " + server.base() + "/x";
    EXPECT_EQ(refusal(client, cfg, {}, {}), refused) << "an empty allow list admits nothing";
    // The deny pattern matches an address that kAllow admits, so this shows which list takes
    // precedence.
    EXPECT_EQ(refusal(client, cfg, kAllow, {"http://localhost:*/*"}), refused) << "deny wins";
    // A line break inside a value would start a second header on the wire, so the whole request is
    // refused.
    cfg.headers = {{"X-Evil", "a\r\nInjected: 1"}};
    EXPECT_EQ(refusal(client, cfg, kAllow, {}), "invalid header X-Evil");
    // Some of these addresses point at the running server, so an empty record proves the refusals
    // happened before any request went out.
    EXPECT_TRUE(server.requests().empty());
    // Admitted: https on the default or explicit default port, localhost on any port.
    for (const std::string ok : {"https://any.example.com/p?q=1#f", "https://app.tabulexa.gr:443/api",
                                 "http://localhost:1420/", "https://www.google.com/search?q=x"}) {
        HttpRequestConfig c;
        c.url = ok;
        // Cancelled right after admission, so none of these outside hosts is contacted. The helper
        // throws on a refusal, which is what the check looks for.
        EXPECT_NO_THROW(client.cancel(admitted(client, c, kAllow, {}))) << ok;
    }
}

TEST(Http, DataUrlsAreAnsweredFromTheirContent) {
    TempDir dir;
    HttpClient client(dir.path / ".cookies");
    // The second case has no media type and must get the default one, with %20 and %2C decoded to
    // a space and a comma. The first shows base64 content with multi-byte characters.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"data:text/plain;base64,SGVsbG8sIM66z4zPg868zrUh", "text/plain", "Hello, κόσμε!"},
        {"data:,a%20b%2Cc", "text/plain;charset=US-ASCII", "a b,c"},
        {"data:application/json,%7B%22ok%22%3Atrue%7D", "application/json", R"({"ok":true})"},
        {"data:image/png;base64,iVBORw0K", "image/png", std::string("\x89PNG\r\n", 6)},
    };
    for (const auto& [url, type, bytes] : cases) {
        SCOPED_TRACE(url);
        // Both lists are empty, which refuses an ordinary address, but a data URL needs no network
        // and is admitted all the same.
        auto rid = admitted(client, HttpRequestConfig{"GET", url, {}, {}, 20, 0}, {}, {});
        auto sent = send(client, rid);
        ASSERT_TRUE(sent.head) << sent.error;
        EXPECT_EQ(sent.head->status, 200);
        EXPECT_EQ(header(*sent.head, "content-type"), type);
        auto [body, err] = read_body(client, rid);
        ASSERT_TRUE(body) << err;
        EXPECT_EQ(*body, bytes);
    }
    // The content isn't decoded at admission: the request gets an id, and the bad base64 is
    // reported by send.
    auto rid = admitted(client, HttpRequestConfig{"GET", "data:text/plain;base64,@@@", {}, {}, 20, 0}, {}, {});
    EXPECT_EQ(send(client, rid).error, "invalid data URL: bad base64 content");
}

TEST(Http, UnreachableServerIsAnError) {
    // Taken from a server that is destroyed at the end of the block, so nothing should be
    // listening on the port when the client connects.
    std::uint16_t port;
    {
        LoopbackServer gone(echo);
        port = gone.port();
    }
    TempDir dir;
    HttpClient client(dir.path / ".cookies");
    HttpRequestConfig cfg;
    cfg.url = "http://localhost:" + std::to_string(port) + "/";
    auto rid = admitted(client, cfg, kAllow, {});
    auto sent = send(client, rid);
    EXPECT_FALSE(sent.head);
    EXPECT_FALSE(sent.error.empty());
    // A failed send keeps its error under the id, so reading the body repeats that error and
    // doesn't report an unknown id.
    EXPECT_EQ(read_body(client, rid).second, sent.error);
}

TEST(Http, RedirectTargetsPassTheScopeToo) {
    std::uint16_t port = 0;
    // The handler takes the port by reference because it is known only once the server runs. It is
    // filled in below, before the first request.
    LoopbackServer server([&port](const HttpRequest& r) {
        HttpResponse res;
        auto redirect = [&](int code, const std::string& to) {
            res.status = code;
            res.reason = "Redirect";
            res.headers = {{"Location", to}};
            res.body = "redirect body that nobody reads";
        };
        if (r.target == "/to-address") {
            // Points back at this same server under a host the scope doesn't list, so a client
            // that followed it would succeed and be noticed.
            redirect(302, "http://127.0.0.1:" + std::to_string(port) + "/secret");
        } else if (r.target == "/to-ftp") {
            redirect(301, "ftp://localhost/file");
        } else if (r.target == "/see-other") {
            redirect(303, "/landing");
        } else if (r.target == "/keep-method") {
            redirect(307, "/landing");
        } else if (r.target.rfind("/loop", 0) == 0) {
            // Never ends: "/loop" has 5 characters and leads to "/loop5", which has 6 and leads to
            // "/loop6", which leads to itself.
            redirect(302, "/loop" + std::to_string(r.target.size()));
        } else {
            // Method, target and body joined by spaces. An empty body leaves a trailing space, as
            // in the expected "GET /landing ".
            res.body = r.method + " " + r.target + " " + r.body;
        }
        return res;
    });
    port = server.port();
    TempDir dir;
    HttpClient client(dir.path / ".cookies");
    struct Case {
        std::string path, method;
        std::optional<std::string> body;
        std::string outcome;  // the body, or the error
    };
    const std::string p = std::to_string(port);
    // A 303 turns the POST into a GET and drops its body, while a 307 repeats the PUT with the
    // body intact.
    const std::vector<Case> cases = {
        {"/to-address", "GET", std::nullopt, "url not allowed on the configured scope: http://127.0.0.1:" + p + "/secret"},
        {"/to-ftp", "GET", std::nullopt, "url not allowed on the configured scope: ftp://localhost/file"},
        {"/see-other", "POST", "x=1", "GET /landing "},
        {"/keep-method", "PUT", "x=1", "PUT /landing x=1"},
        {"/loop", "GET", std::nullopt, "Maximum (3) redirects followed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        HttpRequestConfig cfg;
        cfg.url = server.base() + c.path;
        cfg.method = c.method;
        cfg.body = c.body;
        // Three redirects are followed; the fourth in the loop case becomes the error.
        cfg.max_redirections = 3;
        auto rid = admitted(client, cfg, kAllow, {});
        auto sent = send(client, rid);
        if (sent.head) {
            auto [body, err] = read_body(client, rid);
            // A failed read puts its error text into the comparison, so the mismatch shows the
            // cause.
            EXPECT_EQ(body.value_or(err), c.outcome);
            EXPECT_EQ(sent.head->url, server.base() + "/landing");
        } else {
            EXPECT_EQ(sent.error, c.outcome);
        }
    }
    // The error message alone wouldn't show whether the target was contacted first; the server's
    // record does.
    for (const auto& r : server.requests()) EXPECT_NE(r.target, "/secret") << "the refused target was requested";
}
