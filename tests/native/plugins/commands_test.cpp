// The plugins' commands as pages call them: argument names, reply shapes, rejections.
#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fake_app.hpp"
#include "loopback_server.hpp"
#include "minisign_signer.hpp"
#include "plugins/http.hpp"
#include "plugins/store.hpp"
#include "plugins/updater.hpp"
#include "tar_builder.hpp"
#include "text/base64.hpp"

namespace fs = std::filesystem;
using shell::Json;
using testing_support::call;
using testing_support::FakeApp;

namespace {

// Used both as the context's identifier and as the directory name in app_dir(). The two must stay
// the same, or the store tests look in a directory the plugin does not use.
const std::string kId = "gr.velquor.tabulexa";

// Points XDG_DATA_HOME at a fresh temporary directory for as long as the object lives. The
// variable belongs to the whole process, so a test declares this before its FakeApp: locals are
// destroyed in reverse order, and the directory then outlives the app that uses it.
struct DataHome {
    fs::path path;
    std::string saved;
    DataHome() {
        char tmpl[] = "/tmp/plugins-cmd-XXXXXX";
        path = ::mkdtemp(tmpl);
        // The old value is copied into a string before setenv runs, because the pointer from
        // getenv may stop being valid once the variable changes.
        if (const char* old = std::getenv("XDG_DATA_HOME")) saved = old;
        ::setenv("XDG_DATA_HOME", path.c_str(), 1);
    }
    ~DataHome() {
        // An empty string stands for a variable that was unset. One that was set but empty also
        // ends up unset, which the XDG rules treat alike.
        if (saved.empty())
            ::unsetenv("XDG_DATA_HOME");
        else
            ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
        fs::remove_all(path);
    }
    // Names the directory without creating it. Rejections creates it before writing its file
    // there, while the restart test leaves that to the plugin.
    fs::path app_dir() const { return path / kId; }
};

// The 0.8.0 set here comes back in the updater test, as the last part of the requested path and as
// currentVersion.
shell::Context context() {
    shell::Context c;
    c.identifier = kId;
    c.package = {"Tabulexa", "0.8.0"};
    return c;
}

// The architecture as the running kernel reports it, so the updater test builds matching platform
// keys and paths on whatever machine it runs.
std::string machine() {
    utsname u{};
    ::uname(&u);
    return u.machine;
}

}  // namespace

// Two windows work on one store through the same resource id, the store is saved, and a second app
// then reads it back from disk. The steps build on each other, so their order is part of the test.
TEST(StoreCommands, WindowsShareOneStoreThatSurvivesARestart) {
    DataHome home;
    const std::string path = (home.app_dir() / "store.bin").string();
    {
        FakeApp app(context());
        auto plugin = plugins::store_plugin();
        ASSERT_TRUE(plugin.init(app).ok());
        auto main_rid = call(app, plugin, "load", {{"path", path}});
        ASSERT_TRUE(main_rid.ok) << main_rid.value;
        // A second load of the same path, from another window, must give back the existing id and
        // not open a second copy whose changes the first window would miss.
        auto other_rid = call(app, plugin, "load", {{"path", path}}, "window-1");
        EXPECT_EQ(other_rid.value, main_rid.value);
        EXPECT_EQ(call(app, plugin, "get_store", {{"path", path}}, "window-1").value, main_rid.value);
        // Asking for a store nobody loaded answers null; get_store does not open it.
        EXPECT_EQ(call(app, plugin, "get_store", {{"path", "other.bin"}}).value, nullptr);
        const Json rid = main_rid.value;
        const Json recent = Json::array({{{"CMPCODE", 12}, {"CMPNAME", "ΚΑΠΑ ΑΕ"}}});

        struct Step {
            std::string command;
            Json args;
            std::string window;
            Json reply;
        };
        // The replies depend on the rows before them: tmp is set by window-1 and seen by main,
        // length is then 2, the first delete answers true and the second false. The save comes
        // last, so the file holds recentCustomers alone. A get answers a pair of value and found
        // flag, which tells a missing key from a stored null.
        const std::vector<Step> steps = {
            {"set", {{"rid", rid}, {"key", "recentCustomers"}, {"value", recent}}, "main", nullptr},
            {"get", {{"rid", rid}, {"key", "recentCustomers"}}, "window-1", Json::array({recent, true})},
            {"get", {{"rid", rid}, {"key", "missing"}}, "window-1", Json::array({nullptr, false})},
            {"set", {{"rid", rid}, {"key", "tmp"}, {"value", 1}}, "window-1", nullptr},
            {"has", {{"rid", rid}, {"key", "tmp"}}, "main", true},
            {"keys", {{"rid", rid}}, "main", Json::array({"recentCustomers", "tmp"})},
            {"values", {{"rid", rid}}, "main", Json::array({recent, 1})},
            {"entries", {{"rid", rid}}, "main", Json::array({Json::array({"recentCustomers", recent}), Json::array({"tmp", 1})})},
            {"length", {{"rid", rid}}, "main", 2},
            {"delete", {{"rid", rid}, {"key", "tmp"}}, "main", true},
            {"delete", {{"rid", rid}, {"key", "tmp"}}, "main", false},
            {"save", {{"rid", rid}}, "window-1", nullptr},
        };
        for (const auto& s : steps) {
            SCOPED_TRACE(s.command + " " + s.args.dump());
            auto a = call(app, plugin, s.command, s.args, s.window);
            EXPECT_TRUE(a.ok) << a.value;
            EXPECT_EQ(a.value, s.reply);
        }
    }
    // The first app and its plugin ended with the block above, so what this one finds must come
    // from the saved file and not from memory.
    FakeApp restarted(context());
    auto plugin = plugins::store_plugin();
    ASSERT_TRUE(plugin.init(restarted).ok());
    // The first app used the full path; the bare name must lead to the same file.
    auto rid = call(restarted, plugin, "load", {{"path", "store.bin"}}).value;  // relative to the data directory
    auto got = call(restarted, plugin, "get", {{"rid", rid}, {"key", "recentCustomers"}});
    // The first index takes the value out of the value and found pair, the second takes the first
    // customer in the stored array.
    EXPECT_EQ(got.value[0][0]["CMPNAME"], "ΚΑΠΑ ΑΕ");
    EXPECT_EQ(call(restarted, plugin, "clear", {{"rid", rid}}).value, nullptr);
    EXPECT_EQ(call(restarted, plugin, "length", {{"rid", rid}}).value, 0);
    // The clear was not saved, so the file still has its one key and reload brings the length back
    // from 0 to 1. A save in between would make this 0.
    EXPECT_EQ(call(restarted, plugin, "reload", {{"rid", rid}}).value, nullptr);
    EXPECT_EQ(call(restarted, plugin, "length", {{"rid", rid}}).value, 1);
}

TEST(StoreCommands, Rejections) {
    DataHome home;
    fs::create_directories(home.app_dir());
    // The temporary stream is closed at the end of this statement, so the broken text is on disk
    // before load reads it.
    std::ofstream(home.app_dir() / "store.bin") << "{not json";
    FakeApp app(context());
    auto plugin = plugins::store_plugin();
    ASSERT_TRUE(plugin.init(app).ok());
    auto corrupt = call(app, plugin, "load", {{"path", "store.bin"}});
    EXPECT_FALSE(corrupt.ok);
    // Searching backwards from position 0 can match only at the start, so this checks the prefix
    // and leaves the parser's own wording after the colon open.
    EXPECT_EQ(corrupt.value.get<std::string>().rfind("store file " + (home.app_dir() / "store.bin").string() +
                                                         " is not a valid JSON object: ",
                                                     0),
              0u)
        << corrupt.value;
    // Where several arguments are wrong, rid is reported first: the empty get also lacks key, and
    // the set with a text rid also lacks value.
    const std::vector<std::tuple<std::string, Json, std::string>> cases = {
        {"get", {{"rid", 99}, {"key", "k"}}, "invalid resource id: 99"},
        {"get", Json::object(), "missing argument rid"},
        {"load", Json::object(), "missing argument path"},
        {"load", {{"path", "../escape.bin"}}, "store path outside the application data directory: ../escape.bin"},
        {"set", {{"rid", "one"}, {"key", "k"}}, "invalid argument rid: expected a resource id"},
    };
    for (const auto& [command, args, text] : cases) {
        auto a = call(app, plugin, command, args);
        EXPECT_FALSE(a.ok) << command;
        EXPECT_EQ(a.value, text) << command;
    }
}

TEST(HttpCommands, FetchSendReadBodyAndRefusals) {
    DataHome home;
    // Echoes what arrived, so the test can see what was really sent. The request body is pasted in
    // as JSON, not as a quoted string, and an empty one becomes null to keep the reply parseable.
    testing_support::LoopbackServer server([](const testing_support::HttpRequest& r) {
        testing_support::HttpResponse res;
        res.status = r.target == "/api/login" ? 200 : 401;
        res.reason = res.status == 200 ? "OK" : "Unauthorized";
        res.headers = {{"Content-Type", "application/json"}};
        res.body = R"({"method":")" + r.method + R"(","auth":")" + r.header("authorization") + R"(","body":)" +
                   (r.body.empty() ? "null" : r.body) + "}";
        return res;
    });
    auto ctx = context();
    ctx.authority = std::make_shared<testing_support::FixedAuthority>(
        std::vector<std::string>{R"({"url":"https://*"})", R"({"url":"http://localhost:*/*"})"});
    FakeApp app(ctx);
    auto plugin = plugins::http_plugin();
    ASSERT_TRUE(plugin.init(app).ok());

    // A request takes three calls tied together by the id from this one: fetch checks the
    // configuration, fetch_send answers with status and headers, fetch_read_body delivers the
    // content.
    auto rid = call(app, plugin, "fetch",
                    {{"clientConfig",
                      {{"method", "post"},
                       {"url", server.base() + "/api/login"},
                       {"headers", Json::array({Json::array({"Content-Type", "application/json"}),
                                                Json::array({"Authorization", "Bearer abc"})})},
                       {"body", R"({"email":"a@b.gr"})"}}}});
    ASSERT_TRUE(rid.ok) << rid.value;
    ASSERT_TRUE(rid.value.is_number_unsigned());
    auto head = call(app, plugin, "fetch_send", {{"rid", rid.value}});
    ASSERT_TRUE(head.ok) << head.value;
    EXPECT_EQ(head.value["status"], 200);
    EXPECT_EQ(head.value["statusText"], "OK");
    EXPECT_EQ(head.value["url"], server.base() + "/api/login");
    EXPECT_EQ(head.value["rid"], rid.value);
    EXPECT_TRUE(head.value["headers"].is_array());
    // The server wrote Content-Type; header names reach the page in lower case.
    EXPECT_EQ(head.value["headers"][0], Json::array({"content-type", "application/json"}));
    auto body = call(app, plugin, "fetch_read_body", {{"rid", rid.value}});
    ASSERT_TRUE(body.ok) << body.value;
    auto parsed = Json::parse(tabulexa::text::base64_decode(body.value["bodyBase64"].get<std::string>()).value());
    // The method was given as "post" and must arrive as "POST".
    EXPECT_EQ(parsed, Json({{"method", "POST"}, {"auth", "Bearer abc"}, {"body", {{"email", "a@b.gr"}}}}));

    // Headers as a record; a refused status is still a reply.
    rid = call(app, plugin, "fetch", {{"clientConfig", {{"url", server.base() + "/api/users/me"}, {"headers", {{"Accept", "application/json"}}}}}});
    head = call(app, plugin, "fetch_send", {{"rid", rid.value}});
    EXPECT_EQ(head.value["status"], 401);
    EXPECT_EQ(head.value["statusText"], "Unauthorized");
    // This response's body was not read; cancelling drops it and answers null. An id that was
    // never handed out gets the same answer, not an error.
    EXPECT_EQ(call(app, plugin, "fetch_cancel", {{"rid", rid.value}}).value, nullptr);
    EXPECT_EQ(call(app, plugin, "fetch_cancel", {{"rid", 12345}}).value, nullptr);

    const std::vector<std::pair<Json, std::string>> refusals = {
        {{{"clientConfig", {{"url", "http://127.0.0.1:" + std::to_string(server.port()) + "/x"}}}},
         "url not allowed on the configured scope: http://127.0.0.1:" + std::to_string(server.port()) + "/x"},
        {{{"clientConfig", {{"url", "ftp://example.com/"}}}}, "scheme ftp not supported"},
        {Json::object(), "missing argument clientConfig"},
        {{{"clientConfig", {{"url", 7}}}}, "invalid argument url: expected a string"},
        {{{"clientConfig", {{"url", server.base()}, {"headers", "x"}}}},
         "invalid argument headers: expected [name, value] pairs"},
    };
    for (const auto& [args, text] : refusals) {
        auto a = call(app, plugin, "fetch", args);
        EXPECT_FALSE(a.ok) << args;
        EXPECT_EQ(a.value, text);
    }
    // The two are the login and the /api/users/me call. The refused fetches point at this server
    // in two cases, so the count shows they were stopped before sending.
    EXPECT_EQ(server.requests().size(), 2u);
    plugin.on_exit(app);
}

// One server plays the update endpoint and another the package host. The test goes from no update,
// to an update with a full download, to a package changed after signing.
TEST(UpdaterCommands, CheckAndDownloadWithEventsOnThePageChannel) {
    DataHome home;
    auto keys = testing_support::KeyPair::generate();
    const std::string pkg = testing_support::make_tar({{"bin/tabulexa", std::string(100000, 'p')}});
    std::mutex m;
    // A separate copy, so a byte can be changed later while the signature and the expected sizes
    // still come from pkg.
    std::string served = pkg;
    // 204 is the endpoint's way of saying there is nothing newer.
    int status = 204;
    testing_support::LoopbackServer server([&](const testing_support::HttpRequest& r) {
        std::lock_guard lock(m);
        testing_support::HttpResponse res;
        if (r.target == "/pkg") {
            res.body = served;
            res.chunk = 8192;
            return res;
        }
        res.status = 404;
        res.reason = "Not Found";
        return res;
    });
    // The package URL needs the server's port, known only now.
    auto offer = [&] {
        // The platform key must combine the same system and architecture that the check puts in
        // its URL. The signature is made from pkg, whatever the package server hands out.
        return Json({{"version", "0.9.0"},
                     {"notes", "Νέα έκδοση"},
                     {"pub_date", "2026-12-01"},
                     {"platforms",
                      {{"linux-" + machine(),
                        {{"url", server.base() + "/pkg"}, {"signature", plugins::base64_encode(keys.sign(pkg))}}}}}});
    };
    // The lock is held while offer() runs, so offer() must not take it too: std::mutex is not
    // recursive.
    testing_support::LoopbackServer endpoint([&](const testing_support::HttpRequest&) {
        std::lock_guard lock(m);
        testing_support::HttpResponse res;
        res.status = status;
        res.reason = "X";
        if (status == 200) res.body = offer().dump();
        return res;
    });
    auto ctx = context();
    ctx.plugin_config["updater"] = {
        {"endpoints", Json::array({endpoint.base() + "/api/app-versions/{{target}}/{{arch}}/{{current_version}}"})},
        {"pubkey", keys.public_key_setting()},
        {"windows", {{"installMode", "passive"}}}};
    FakeApp app(ctx);
    auto plugin = plugins::updater_plugin();
    ASSERT_TRUE(plugin.init(app).ok());
    const Json headers = {{"headers", Json::array({Json::array({"Authorization", "Bearer tok"})})}};

    // No update is a successful call with a null value, not a rejection.
    auto none = call(app, plugin, "check", headers);
    ASSERT_TRUE(none.ok) << none.value;
    EXPECT_EQ(none.value, nullptr);
    // The three placeholders of the configured endpoint, filled in order with system, architecture
    // and running version.
    EXPECT_EQ(endpoint.requests().back().target, "/api/app-versions/linux/" + machine() + "/0.8.0");
    EXPECT_EQ(endpoint.requests().back().header("authorization"), "Bearer tok");

    status = 200;
    auto update = call(app, plugin, "check", headers);
    ASSERT_TRUE(update.ok) << update.value;
    EXPECT_EQ(update.value["currentVersion"], "0.8.0");
    EXPECT_EQ(update.value["version"], "0.9.0");
    // Some fields change name on the way to the page: pub_date becomes date and notes becomes
    // body, while rawJson keeps the offer's own names.
    EXPECT_EQ(update.value["date"], "2026-12-01");
    EXPECT_EQ(update.value["body"], "Νέα έκδοση");
    EXPECT_EQ(update.value["rawJson"]["version"], "0.9.0");
    const Json rid = update.value["rid"];

    // 42 is the page's callback id; the events must come back under it, while the call itself
    // answers null.
    auto done = call(app, plugin, "download", {{"rid", rid}, {"onEvent", 42}});
    ASSERT_TRUE(done.ok) << done.value;
    EXPECT_EQ(done.value, nullptr);
    // Callbacks are read from the fake window only after pending work has been run, or some events
    // could still be waiting.
    app.pump_pending();
    auto window = app.fake_window("main");
    std::vector<std::pair<std::uint64_t, Json>> events;
    {
        std::lock_guard lock(window->mutex);
        events = window->callbacks;
        window->callbacks.clear();
    }
    // The least possible is Started, one Progress and Finished. How many Progress events come
    // depends on how the bytes arrive, so their lengths are added up instead of counted.
    ASSERT_GE(events.size(), 3u);
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const auto& [id, payload] = events[i];
        EXPECT_EQ(id, 42u);
        if (i == 0) {
            EXPECT_EQ(payload, Json({{"event", "Started"}, {"data", {{"contentLength", pkg.size()}}}}));
        } else if (i + 1 == events.size()) {
            EXPECT_EQ(payload, Json({{"event", "Finished"}}));
        } else {
            EXPECT_EQ(payload["event"], "Progress");
            total += payload["data"]["chunkLength"].get<std::uint64_t>();
        }
    }
    EXPECT_EQ(total, pkg.size());
    // The download was called without headers, so the token must have been kept from the check
    // that produced this rid.
    EXPECT_EQ(server.requests().back().header("authorization"), "Bearer tok");

    // A tampered package is refused through the command as well.
    {
        std::lock_guard l(m);
        // Flips a single bit and keeps the size, so a length check would not notice; the signature
        // has to.
        served[700] ^= 0x20;
    }
    // The offer itself is unchanged, so the check still succeeds and the refusal comes from the
    // download.
    auto again = call(app, plugin, "check", headers);
    auto refused = call(app, plugin, "download", {{"rid", again.value["rid"]}, {"onEvent", 43}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, "signature verification failed: the package does not match its signature");

    auto unknown = call(app, plugin, "download_and_install", {{"rid", 999}, {"onEvent", 1}});
    EXPECT_EQ(unknown.value, "invalid resource id: 999");
    auto no_channel = call(app, plugin, "download", {{"rid", rid}});
    EXPECT_EQ(no_channel.value, "missing argument onEvent");
    // The refused download must leave nothing behind to install under this id.
    auto not_downloaded = call(app, plugin, "install", {{"rid", again.value["rid"]}});
    EXPECT_EQ(not_downloaded.value, "the update has not been downloaded");
    plugin.on_exit(app);
}
