// Reply channel, message decoding, origin classification and command routing.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "shell/outside_json.hpp"

#include "byte_range.hpp"
#include "dispatch.hpp"
#include "runtime.hpp"
#include "fake_app.hpp"
#include "shell/acl.hpp"

using shell::Json;
using namespace shell::core;

// Copies of a Reply share one state: the first answer through any copy wins and later ones are
// ignored. If the last copy goes without an answer, the sink gets a rejection instead, so a caller
// is not left waiting.
TEST(Reply, FirstAnswerWinsAndDroppedReplyRejects) {
    auto sink = std::make_shared<RecordingSink>();
    {
        // The inner scope destroys both copies before the sink is read, so a second delivery made
        // by a destructor would show in the count as well.
        shell::Reply reply(sink);
        shell::Reply copy = reply;
        copy.resolve(Json("first"));
        reply.reject("second");
        reply.resolve(Json(3));
        // Asked of the original although the copy answered, so the flag has to live in the shared
        // state.
        EXPECT_TRUE(reply.used());
    }
    EXPECT_EQ(sink->deliveries, 1);
    EXPECT_TRUE(sink->ok);
    EXPECT_EQ(sink->value, "first");

    auto unused = std::make_shared<RecordingSink>();
    { shell::Reply reply(unused); }
    // Destroying the only handle counts as the one delivery, a failure with a fixed text.
    EXPECT_EQ(unused->deliveries, 1);
    EXPECT_FALSE(unused->ok);
    EXPECT_EQ(unused->value, "the command produced no reply");
}

TEST(Reply, RacingThreadsDeliverExactlyOnce) {
    for (int round = 0; round < 50; ++round) {
        auto sink = std::make_shared<RecordingSink>();
        // Holds the threads back until all eight exist, so their answers land close together.
        // Without it the early threads could finish before the later ones start.
        std::atomic<int> go{0};
        {
            shell::Reply reply(sink);
            std::vector<std::thread> threads;
            for (int i = 0; i < 8; ++i)
                threads.emplace_back([reply, i, &go] {
                    while (!go.load()) {
                    }
                    // Odd threads resolve and even ones reject, so both kinds of answer compete
                    // for the same single delivery.
                    if (i % 2) reply.resolve(Json(i));
                    else reply.reject("r" + std::to_string(i));
                });
            go = 1;
            // Joined inside the scope, and the original Reply dies right after, so every answer
            // and the last release are over when the count is read.
            for (auto& t : threads) t.join();
        }
        EXPECT_EQ(sink->deliveries, 1);
    }
}

TEST(Transport, AppPagesAndUrls) {
    // Scheme and host must match as a whole. "localhost.evil.example" only begins like our host, a
    // port makes another origin, and the loopback address merely carries ours in its path.
    struct Case {
        const char* uri;
        bool app_page;
    } cases[] = {
        {"tabulexa://localhost/", true},
        {"tabulexa://localhost", true},
        {"tabulexa://localhost/settings/office?x=1#y", true},
        {"tabulexa://localhost.evil.example/", false},
        {"tabulexa://localhost:8080/", false},
        {"tabulexa://other/", false},
        {"http://localhost/", false},
        {"http://127.0.0.1:38917/tabulexa://localhost/", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_app_page(c.uri), c.app_page) << c.uri;

    // A relative path gets our origin with exactly one slash between, whether or not it starts
    // with one. A text that already has a scheme comes back unchanged.
    EXPECT_EQ(app_url("index.html"), "tabulexa://localhost/index.html");
    EXPECT_EQ(app_url("/customer/12"), "tabulexa://localhost/customer/12");
    EXPECT_EQ(app_url("https://example.com/kb"), "https://example.com/kb");
    EXPECT_EQ(app_url("tabulexa://localhost/x"), "tabulexa://localhost/x");
    EXPECT_EQ(app_url("C:/not-a-scheme"), "C:/not-a-scheme");  // a one-letter scheme is still a scheme

    auto a = make_key(), b = make_key();
    EXPECT_EQ(a.size(), 64u);
    EXPECT_NE(a, b);
}

// A call is local only when both hold: its message carried the right key and the page is ours.
// Either one alone leaves it remote, as the first three checks show in turn.
TEST(Transport, OriginNeedsKeyAndOwnPage) {
    EXPECT_TRUE(classify_origin("tabulexa://localhost/index.html", true).is_local());
    EXPECT_FALSE(classify_origin("tabulexa://localhost/index.html", false).is_local());
    EXPECT_FALSE(classify_origin("http://127.0.0.1:9/", true).is_local());
    // A remote origin keeps the page's address, so a handler or an authority can still see who
    // called.
    EXPECT_EQ(classify_origin("http://127.0.0.1:9/", false).url, "http://127.0.0.1:9/");
}

TEST(Transport, DecodesMessages) {
    const std::string key = "k1";
    auto call = parse_call(R"({"cmd":"set_token","key":"k1","kind":"json","body":{"token":"abc"}})", key);
    ASSERT_TRUE(call);
    EXPECT_EQ(call->command, "set_token");
    EXPECT_TRUE(call->key_ok);
    EXPECT_EQ(std::get<Json>(call->payload), Json({{"token", "abc"}}));

    // A wrong key is no decoding error: the call still parses, with key_ok false, and the
    // consequence is left to the origin check. A message without a kind is read as JSON.
    call = parse_call(R"({"cmd":"x","key":"k2","body":[1,2]})", key);
    ASSERT_TRUE(call);
    EXPECT_FALSE(call->key_ok);
    EXPECT_EQ(std::get<Json>(call->payload), Json::array({1, 2}));

    // Worked by hand: A, A, H and / are the base64 digits 0, 0, 7 and 63, or 000000 000000 000111
    // 111111 in bits. Regrouped by eight they give 0, 1 and 255.
    call = parse_call(R"({"cmd":"x","key":"k1","kind":"bytes","body":"AAH/"})", key);
    ASSERT_TRUE(call);
    EXPECT_EQ(std::get<shell::Bytes>(call->payload), (shell::Bytes{0, 1, 255}));

    // A missing body becomes an empty object rather than null, so a handler can look for arguments
    // in it as usual.
    call = parse_call(R"({"cmd":"x"})", key);  // no key, no body
    ASSERT_TRUE(call);
    EXPECT_FALSE(call->key_ok);
    EXPECT_EQ(std::get<Json>(call->payload), Json::object());

    // Each refusal has its own fixed text. An array is valid JSON but no object, a command name
    // that is a number counts as missing, and a bytes body that is not a string gets the same
    // error as text that does not decode.
    struct Bad {
        const char* text;
        const char* error;
    } bad[] = {
        {"not json", "invalid IPC message: not a JSON object"},
        {"[1]", "invalid IPC message: not a JSON object"},
        {R"({"key":"k1"})", "invalid IPC message: no command name"},
        {R"({"cmd":5})", "invalid IPC message: no command name"},
        {R"({"cmd":"x","kind":"bytes","body":"@@@"})", "invalid IPC message: bytes payload is not base64 text"},
        {R"({"cmd":"x","kind":"bytes","body":7})", "invalid IPC message: bytes payload is not base64 text"},
    };
    for (const auto& b : bad) {
        auto refused = parse_call(b.text, key);
        // ASSERT ends the test here, so error() is not read from a result that holds a decoded
        // call.
        ASSERT_FALSE(refused) << b.text;
        EXPECT_EQ(refused.error().message, b.error) << b.text;
    }
}

TEST(Transport, RangeHeadersOfOurOrigin) {
    // Three outcomes are told apart: a usable range, a well-formed range with nothing to give
    // (satisfiable is false), and no value for a header to be ignored. With 100 bytes, "90-500" is
    // cut to 90-99, "-10" starts at 100 - 10 = 90, and "-500" starts at 0. A first position too
    // large for any integer counts as past the end, not as malformed, while the reversed "5-4" is
    // malformed.
    struct Case {
        const char* header;
        std::optional<ByteRange> range;  // of a body of 100 bytes
    } cases[] = {
        {"bytes=0-9", ByteRange{true, 0, 9}},
        {"bytes=10-", ByteRange{true, 10, 99}},
        {"bytes=90-500", ByteRange{true, 90, 99}},
        {"bytes=-10", ByteRange{true, 90, 99}},
        {"bytes=-500", ByteRange{true, 0, 99}},
        {"Bytes= 5 - 6 ", ByteRange{true, 5, 6}},
        {"bytes=99-99", ByteRange{true, 99, 99}},
        {"bytes=100-", ByteRange{false, 0, 0}},
        {"bytes=100-200", ByteRange{false, 0, 0}},
        {"bytes=-0", ByteRange{false, 0, 0}},
        {"bytes=99999999999999999999999-", ByteRange{false, 0, 0}},
        {"bytes=5-4", std::nullopt},
        {"bytes=0-1,5-6", std::nullopt},
        {"items=0-1", std::nullopt},
        {"bytes=a-b", std::nullopt},
        {"bytes=\v5-6", std::nullopt},  // only spaces and tabs are white space here
        {"bytes=", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        auto got = requested_range(c.header, 100);
        // Presence is compared first, because the fields below exist only when both sides hold a
        // range.
        ASSERT_EQ(got.has_value(), c.range.has_value());
        if (!got) continue;
        EXPECT_EQ(got->satisfiable, c.range->satisfiable);
        EXPECT_EQ(got->first, c.range->first);
        EXPECT_EQ(got->last, c.range->last);
    }
    EXPECT_FALSE(requested_range("bytes=0-", 0)->satisfiable);  // nothing to give of an empty file
}

TEST(Transport, UnpairedSurrogatesInTextsBecomeReplacementCharacters) {
    // JSON.stringify writes a lone surrogate of a page string as an escape.
    struct Case {
        const char* body;
        // EF BF BD is U+FFFD. The first literal is split before its "b" because a C++ hex escape
        // takes in every hex digit that follows.
        const char* text;  // the argument as it arrives, UTF-8
    } cases[] = {
        {R"("a\ud800b")", "a\xEF\xBF\xBD" "b"},
        {R"("\udc00")", "\xEF\xBF\xBD"},
        {R"("x\ud83d")", "x\xEF\xBF\xBD"},
        {R"("\ud83d\ud83d\ude00")", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},      // a pair stays a pair
        {R"("\\ud800")", "\\ud800"},                     // an escaped backslash, not an escape
        {R"("\u00e9\n")", "\xC3\xA9\n"},
    };
    for (const auto& c : cases) {
        auto call = parse_call(std::string(R"({"cmd":"set_token","body":{"token":)") + c.body + "}}", "k");
        // The streamed text is evaluated only when the assertion fails, so error() is not touched
        // on a decoded call.
        ASSERT_TRUE(call) << c.body << ": " << call.error().message;
        EXPECT_EQ(std::get<Json>(call->payload)["token"], c.text) << c.body;
    }
}

TEST(Transport, DeeplyNestedMessagesAreRefused) {
    // The enclosing object is a level too, so `depth` brackets make depth + 1 levels. With the
    // limit of 256 named in the message, 255 brackets just fit and 256 are one too many.
    auto nested = [](std::size_t depth) {
        return std::string(R"({"cmd":"x","body":)") + std::string(depth, '[') + std::string(depth, ']') + "}";
    };
    EXPECT_TRUE(parse_call(nested(shell::kMaxJsonDepth - 1), "k"));
    // The second depth is far beyond the limit: a parser that went down all 100000 levels by
    // recursion could run out of stack before it had anything to refuse.
    for (std::size_t depth : {std::size_t{shell::kMaxJsonDepth}, std::size_t{100000}}) {
        auto refused = parse_call(nested(depth), "k");
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, "invalid IPC message: nested deeper than 256 levels");
    }
    // Brackets inside strings are text.
    EXPECT_TRUE(parse_call(std::string(R"({"cmd":"x","body":")") + std::string(5000, '[') + "\"}", "k"));
}

namespace {

// Allows keys listed in `allowed`, for local calls from "main" only.
class ListAuthority : public shell::PermissionAuthority {
public:
    std::vector<std::string> allowed;
    // Mutable because the lookup is const. It records each key asked for, so a test can tell which
    // calls got as far as the authority.
    mutable std::vector<std::string> asked;
    shell::ResolvedAccess lookup_access(std::string_view key, std::string_view label,
                                        const shell::CallOrigin& origin) const override {
        asked.emplace_back(key);
        shell::ResolvedAccess access;
        for (const auto& a : allowed)
            if (a == key && label == "main" && origin.is_local()) access.allowed = true;
        // Scopes come only with a granted access. The echo command returns them, which shows that
        // they travel from the authority into the invocation.
        if (access.allowed) access.allow_scopes = {"http://localhost:*"};
        return access;
    }
};

struct Outcome {
    int deliveries;
    bool ok;
    Json value;
};

}  // namespace

// Gives each route through dispatch a name of its own: commands that answer, throw, stay silent or
// lack permission, and a program handler beside them.
class Dispatch : public ::testing::Test {
protected:
    void SetUp() override {
        authority = std::make_shared<ListAuthority>();
        // Three of these keys are allowed but lead nowhere: "absent" has no command, "nogroup" no
        // plugin, and "plugin:demo" no command part. They pass the permission check and must then
        // be reported as not found. "denied" is the reverse, registered below but missing here.
        authority->allowed = {"plugin:demo|echo", "plugin:demo|throws", "plugin:demo|silent", "plugin:demo|absent",
                              "plugin:nogroup|x", "plugin:demo"};
        app.ctx.authority = authority;
        shell::Plugin demo;
        demo.name = "demo";
        demo.commands["echo"] = [](shell::App&, const shell::Invocation& inv, shell::Reply reply) {
            reply.resolve(Json{{"payload", *inv.json()}, {"scopes", inv.allow_scopes}});
        };
        // The handler's own Reply dies as the exception leaves it. "boom" can reach the sink only
        // if dispatch still holds another copy, otherwise the rejection for a dropped reply would
        // come first.
        demo.commands["throws"] = [](shell::App&, const shell::Invocation&, shell::Reply) {
            throw std::runtime_error("boom");
        };
        // Returns with its Reply unused, so the answer comes from the Reply's destructor.
        demo.commands["silent"] = [](shell::App&, const shell::Invocation&, shell::Reply) {};
        demo.commands["denied"] = [](shell::App&, const shell::Invocation&, shell::Reply reply) { reply.resolve(1); };
        groups.push_back(std::move(demo));
        // The returned bool says whether the name belonged to the program. False makes dispatch
        // answer "not found", and an exception becomes a rejection with its text.
        handler = [](shell::App&, const shell::Invocation& inv, shell::Reply reply) {
            if (inv.command == "own") {
                reply.resolve(Json(inv.origin.is_local()));
                return true;
            }
            if (inv.command == "own_throws") throw std::logic_error("own failure");
            return false;
        };
    }

    Outcome call(const std::string& name, bool local = true, std::string label = "main") {
        auto sink = std::make_shared<RecordingSink>();
        shell::Invocation inv;
        inv.command = name;
        inv.window_label = std::move(label);
        // The key is always taken as right here, so the address alone decides whether the call is
        // local.
        inv.origin = classify_origin(local ? "tabulexa://localhost/" : "http://127.0.0.1/", true);
        inv.payload = Json{{"a", 1}};
        // The Reply is a temporary that ends with this statement, so even a dropped call has
        // delivered its rejection before the sink is read.
        dispatch(app, groups, handler, inv, shell::Reply(sink));
        return {sink->deliveries, sink->ok, sink->value};
    }

    FakeApp app;
    std::shared_ptr<ListAuthority> authority;
    std::vector<shell::Plugin> groups;
    shell::InvokeHandler handler;
};

TEST_F(Dispatch, RoutesEveryCallToExactlyOneAnswer) {
    // Permission is checked before existence: "plugin:demo|Echo" differs from a real command only
    // in case, yet the answer is the ACL refusal and not "not found". Names without the plugin
    // prefix skip the permission check.
    struct Case {
        std::string name;
        bool local;
        std::string label;
        bool ok;
        Json value;
    } cases[] = {
        {"plugin:demo|echo", true, "main", true, Json{{"payload", {{"a", 1}}}, {"scopes", {"http://localhost:*"}}}},
        {"plugin:demo|echo", false, "main", false, "Command plugin:demo|echo not allowed by ACL"},
        {"plugin:demo|echo", true, "window-1", false, "Command plugin:demo|echo not allowed by ACL"},
        {"plugin:demo|Echo", true, "main", false, "Command plugin:demo|Echo not allowed by ACL"},
        {"plugin:demo|denied", true, "main", false, "Command plugin:demo|denied not allowed by ACL"},
        {"plugin:demo|absent", true, "main", false, "Command plugin:demo|absent not found"},
        {"plugin:nogroup|x", true, "main", false, "Command plugin:nogroup|x not found"},
        {"plugin:demo", true, "main", false, "Command plugin:demo not found"},
        {"plugin:demo|throws", true, "main", false, "boom"},
        {"plugin:demo|silent", true, "main", false, "the command produced no reply"},
        {"own", true, "main", true, true},
        {"own", false, "main", true, false},  // the program's handler decides for its own names
        {"own_throws", true, "main", false, "own failure"},
        {"unknown", true, "main", false, "Command unknown not found"},
        {"Own", true, "main", false, "Command Own not found"},
    };
    for (const auto& c : cases) {
        Outcome out = call(c.name, c.local, c.label);
        EXPECT_EQ(out.deliveries, 1) << c.name;
        EXPECT_EQ(out.ok, c.ok) << c.name;
        EXPECT_EQ(out.value, c.value) << c.name;
    }
}

TEST_F(Dispatch, ShellCommandsAreRefusedWithoutAnAuthority) {
    // Without an authority, plugin commands are refused rather than let through. The program's own
    // commands do not depend on it and still answer.
    app.ctx.authority.reset();
    Outcome out = call("plugin:demo|echo");
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.value, "Command plugin:demo|echo not allowed by ACL");
    EXPECT_TRUE(call("own").ok);
}

TEST_F(Dispatch, OwnNamesNeverReachTheAuthority) {
    call("own");
    call("unknown");
    // Even an unknown name must not be asked about, as long as it has no plugin prefix.
    EXPECT_TRUE(authority->asked.empty());
    call("plugin:demo|echo");
    EXPECT_EQ(authority->asked, std::vector<std::string>{"plugin:demo|echo"});
}

// A latch that tasks wait on, bounded so that a failing test ends.
struct Gate {
    // Guards every field below. The conditions given to wait() also run with it held.
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    int inside = 0;
    // The highest number of tasks that were ever inside together.
    int most_inside = 0;
    int ended = 0;
    void pass() {
        std::unique_lock lock(mutex);
        most_inside = std::max(most_inside, ++inside);
        cv.notify_all();
        // After 20 seconds the task goes on as if the gate were open, so a failed test does not
        // hang its pool.
        cv.wait_for(lock, std::chrono::seconds(20), [&] { return open; });
        --inside;
        ++ended;
        cv.notify_all();
    }
    void release() {
        std::lock_guard lock(mutex);
        // Stays true, so tasks that arrive later pass straight through.
        open = true;
        cv.notify_all();
    }
    // `done` runs under the mutex and may read the counters directly. It must not call pass(),
    // release() or wait(), because the mutex is not recursive.
    bool wait(const std::function<bool()>& done) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(20), done);
    }
};

// Many tasks at once run on the pool's fixed threads, in turn, and all of them end.
TEST(Runtime, QueuedTasksRunInTurnOnAFixedSetOfThreads) {
    constexpr int kTasks = 200;
    WorkerPool pool(4);
    auto gate = std::make_shared<Gate>();
    for (int i = 0; i < kTasks; ++i) pool.submit([gate] { gate->pass(); });
    // With the gate shut, four tasks fill the four threads and the other 196 stay queued.
    EXPECT_TRUE(gate->wait([&] { return gate->inside == 4; }));
    gate->release();
    EXPECT_TRUE(gate->wait([&] { return gate->ended == kTasks; }));
    // Read after all 200 tasks have ended, so a pool that had grown at any moment would show here.
    EXPECT_EQ(gate->most_inside, 4);
    EXPECT_EQ(pool.threads(), 4u);
    pool.close();
    EXPECT_TRUE(pool.wait(std::chrono::steady_clock::now() + std::chrono::seconds(5)));
}

// Two pools (network work, database work): a full one holds up nothing of the other.
TEST(Runtime, AFullPoolNeverHoldsUpAnother) {
    WorkerPool network(2), database(2);
    // Runs the check in both directions, so neither pool may depend on the other.
    for (auto [busy, other] : {std::pair{&network, &database}, std::pair{&database, &network}}) {
        auto hanging = std::make_shared<Gate>();
        // Six tasks on two threads: two hang in the gate and four wait in the queue.
        for (int i = 0; i < 6; ++i) busy->submit([hanging] { hanging->pass(); });
        ASSERT_TRUE(hanging->wait([&] { return hanging->inside == 2; }));
        auto answered = std::make_shared<Gate>();
        answered->release();
        for (int i = 0; i < 6; ++i) other->submit([answered] { answered->pass(); });
        EXPECT_TRUE(answered->wait([&] { return answered->ended == 6; }));
        EXPECT_EQ(hanging->ended, 0);
        // Needed for the second round too, where this pool is the one that must have free threads.
        hanging->release();
        EXPECT_TRUE(hanging->wait([&] { return hanging->ended == 6; }));
    }
}

// Closing drops what is queued (its captures go unrun) and leaves a running task to end on its
// own, after the pool itself is gone.
TEST(Runtime, ClosingDropsQueuedTasksAndAbandonsRunningOnes) {
    auto gate = std::make_shared<Gate>();
    auto queued_capture = std::make_shared<int>(0);
    std::atomic<int> queued_ran{0};
    {
        WorkerPool pool(1);
        pool.submit([gate] { gate->pass(); });
        // The first task must be running before more are queued, otherwise close() could drop it
        // as well.
        ASSERT_TRUE(gate->wait([&] { return gate->inside == 1; }));
        for (int i = 0; i < 3; ++i) pool.submit([queued_capture, &queued_ran] { ++queued_ran; });
        // One handle here and one in each of the three queued tasks. The count shows when the pool
        // has destroyed their captures.
        EXPECT_EQ(queued_capture.use_count(), 4);
        pool.close();
        EXPECT_EQ(queued_capture.use_count(), 1);
        pool.submit([queued_capture, &queued_ran] { ++queued_ran; });  // refused once closed
        EXPECT_EQ(queued_capture.use_count(), 1);
        // The running task is still held in the gate, so the wait reaches its deadline and reports
        // false.
        EXPECT_FALSE(pool.wait(std::chrono::steady_clock::now() + std::chrono::milliseconds(100)));
    }
    // The pool has been destroyed by now without waiting for its thread. The task can still use
    // the gate because its capture shares ownership of it.
    gate->release();
    EXPECT_TRUE(gate->wait([&] { return gate->ended == 1; }));
    // The abandoned thread lets go of its task once the task ends.
    for (int i = 0; i < 200 && gate.use_count() > 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(gate.use_count(), 1);
    EXPECT_EQ(queued_ran, 0);
}
