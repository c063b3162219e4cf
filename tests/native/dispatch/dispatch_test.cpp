/*
 * Sends command requests through invoke_handler to an app kept in memory and checks what the page
 * would receive. The fixture runs setup_app first, which registers the token state and the
 * database manager that the commands look up. serve() wraps a Sink in a Reply, makes the call and,
 * if it started a task, waits for the answer. Tasks run on threads of their own, so the Sink
 * guards its answers with a mutex. The tests cover refused origins, unknown names, bad arguments,
 * a full command sequence and faults inside commands.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "commands/utility/token_state.hpp"
#include "database/manager/db_manager.hpp"
#include "lib/dispatch/invoke_handler.hpp"
#include "lib/dispatch/setup_app.hpp"

using namespace tabulexa;

using namespace tabulexa::db;

using namespace tabulexa::dispatch;

using namespace tabulexa::commands;

namespace {

using shell::Json;

// Records what reaches the page: at most one answer per call, and the thread it came from.
struct Sink : shell::detail::ReplySink {
    // Guards answers and from, which task threads write and the test thread reads.
    std::mutex mutex;
    std::condition_variable cv;
    // The flag is true for a resolved call and false for a rejected one; the value is the result
    // or the error text.
    std::vector<std::pair<bool, Json>> answers;
    // Thread of the latest delivery; meaningful once there is an answer.
    std::thread::id from;
    void deliver(bool ok, Json value) override {
        std::lock_guard lock(mutex);
        answers.emplace_back(ok, std::move(value));
        from = std::this_thread::get_id();
        cv.notify_all();
    }
    // Returns at once if the answer came before the wait, and gives false after 30 seconds, so a
    // task that never answers fails its test instead of hanging it.
    bool wait_for_one() {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(30), [&] { return !answers.empty(); });
    }
};

// The App as the dispatcher sees it: a state registry and an asynchronous runtime.
class FakeApp : public shell::App {
public:
    // A std::thread destroyed while joinable ends the process, so each task is joined here. The
    // members are still alive at this point, and a late task can go on using the registry.
    ~FakeApp() override {
        for (auto& t : workers_) t.join();
    }
    const shell::Context& context() const override { return context_; }
    shell::StateRegistry& state() override {
        // Stands in for a fault inside a command, which meets this exception as soon as it asks
        // for its state.
        if (fail_state_lookups) throw std::runtime_error("registry unavailable");
        return state_;
    }
    std::vector<std::shared_ptr<shell::Window>> windows() const override { return {}; }
    std::shared_ptr<shell::Window> window(const std::string&) const override { return nullptr; }
    tabulexa::Result<std::shared_ptr<shell::Window>> create_window(const shell::WindowConfig&,
                                                                    const shell::WindowOptions&) override {
        return tabulexa::fail("not in tests");
    }
    void on_window_created(std::function<void(const std::shared_ptr<shell::Window>&)>) override {}
    void on_window_destroyed(std::function<void(const std::string&)>) override {}
    void add_page_script(std::string) override {}
    // Runs the function at once on the calling thread; there is no separate main loop.
    void run_on_main(std::function<void()> fn) override { fn(); }
    // Starts one thread per task. The count goes up first, and serve() compares it before and
    // after a call to learn whether there is a task to wait for.
    void spawn(std::function<void()> fn) override {
        ++spawned;
        workers_.emplace_back(std::move(fn));
    }
    // Goes through spawn(), so a database task counts in both counters, and a difference between
    // them is the number of other tasks.
    void spawn_database(std::function<void()> fn) override {
        ++spawned_database;
        spawn(std::move(fn));
    }
    void exit(int) override {}
    void restart() override {}
    void* native_web_context() const override { return nullptr; }

    // Must stay false until setup_app has run, as the setup itself uses the registry.
    bool fail_state_lookups = false;
    int spawned = 0;           // tasks of either kind
    int spawned_database = 0;  // ... of them on the database workers

private:
    shell::Context context_;
    shell::StateRegistry state_;
    std::vector<std::thread> workers_;
};

struct Outcome {
    // False means that the name was declined and somebody else may deal with the call; a rejected
    // call still counts as handled.
    bool handled;
    std::vector<std::pair<bool, Json>> answers;  // what the page received while the call was served
};

// By default a call from the app's own page with an empty object as payload. Passing false for
// local changes both the kind of origin and the URL to those of a foreign page.
shell::Invocation request(std::string name, std::variant<Json, shell::Bytes> payload = Json::object(),
                          bool local = true) {
    shell::Invocation call;
    call.command = std::move(name);
    call.window_label = "main";
    call.origin.kind = local ? shell::CallOrigin::Kind::Local : shell::CallOrigin::Kind::Remote;
    call.origin.url = local ? "tabulexa://localhost/index.html" : "http://127.0.0.1:9/page.html";
    call.payload = std::move(payload);
    return call;
}

// Serves one request and waits for the task it started, if any; the caller's own reply handle
// stays alive until the answers are read, so a declined call shows as no answer at all.
Outcome serve(FakeApp& app, const shell::Invocation& call) {
    auto sink = std::make_shared<Sink>();
    shell::Reply reply(sink);
    const int spawned = app.spawned;
    const bool handled = invoke_handler(app, call, reply);
    // A call that started no task has given any answer by now. A timeout is not reported here; it
    // leaves the answers empty, which the checks on their number then catch.
    if (app.spawned != spawned) sink->wait_for_one();
    // The answers are copied under the lock, since the task thread may still be inside deliver().
    std::lock_guard lock(sink->mutex);
    return {handled, sink->answers};
}

// Returns the result of a call that must resolve exactly once. Otherwise it records a failure and
// returns null, because ASSERT cannot be used in a function that returns a value.
Json serve_ok(FakeApp& app, const shell::Invocation& call) {
    auto out = serve(app, call);
    EXPECT_TRUE(out.handled);
    // The size comes first, so answers[0] is not touched when there is no answer.
    if (out.answers.size() != 1 || !out.answers[0].first) {
        ADD_FAILURE() << call.command << " did not resolve once: " << Json(out.answers).dump();
        return nullptr;
    }
    return out.answers[0].second;
}

// The counterpart for calls that must be rejected exactly once; the error must be a JSON string,
// as that is what the page is given.
std::string serve_rejected(FakeApp& app, const shell::Invocation& call) {
    auto out = serve(app, call);
    EXPECT_TRUE(out.handled);
    if (out.answers.size() != 1 || out.answers[0].first || !out.answers[0].second.is_string()) {
        ADD_FAILURE() << call.command << " was not rejected once: " << Json(out.answers).dump();
        return {};
    }
    return out.answers[0].second.get<std::string>();
}

class Dispatch : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to come first: token() and stored() use the registered objects without a null check.
        ASSERT_TRUE(setup_app(app_));
        char tmpl[] = "/tmp/tabulexa-dispatch-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        sqlite_ = "Driver={SQLite3};Database=" + (dir_ / "office.db").string() + ";";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // Reads the state directly, so a check on the token does not rely on the get_token command.
    std::string token() { return app_.state().get<TokenState>()->copy(); }
    std::string stored() {
        auto s = app_.state().get<DbManager>()->current_connection_string();
        return s ? s.value() : "<none>";
    }

    FakeApp app_;
    std::filesystem::path dir_;
    std::string sqlite_;
};

TEST_F(Dispatch, SetupRegistersAnEmptyTokenAndAManagerWithoutString) {
    ASSERT_NE(app_.state().get<TokenState>(), nullptr);
    ASSERT_NE(app_.state().get<DbManager>(), nullptr);
    EXPECT_EQ(token(), "");
    EXPECT_EQ(stored(), "<none>");
    // The manager must work on the shared ODBC environment and not on one of its own.
    EXPECT_EQ(app_.state().get<DbManager>()->environment().get(), odbc::odbc_environment().get());
    // A second run of the hook keeps the objects already registered.
    auto* before = app_.state().get<TokenState>();
    // Registering a new object here would lose the token already held and leave earlier pointers
    // to the old one.
    ASSERT_TRUE(setup_app(app_));
    EXPECT_EQ(app_.state().get<TokenState>(), before);
}

// The origin is judged before the name: a foreign page gets the same refusal for real commands, a
// wrong spelling, an unknown name and an empty one, while a local page gets no answer to an
// unknown name.
TEST_F(Dispatch, CallsFromOtherPagesAreRefusedBeforeAnythingRuns) {
    serve_ok(app_, request("set_token", Json{{"token", "kept"}}));
    const char* names[] = {"get_token", "set_token", "check_online", "open_connection", "check_connection",
                           "execute_sql_query", "get_connection_string", "Get_Token", "no_such_command", ""};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        // The payload has the keys of every command that takes arguments, so a missing argument
        // cannot be the reason for the refusal.
        auto call = request(name, Json{{"token", "stolen"}, {"connectionString", "x"}, {"query", "SELECT 1"}}, false);
        EXPECT_EQ(serve_rejected(app_, call), std::string("Command ") + name + " not allowed by ACL");
    }
    // The answers alone would not show a command that ran and was then refused, so the state and
    // the number of tasks are checked as well.
    EXPECT_EQ(token(), "kept");
    EXPECT_EQ(stored(), "<none>");
    EXPECT_EQ(app_.spawned, 0);
}

// Names are matched exactly: other case, a space or newline at either end, an extra letter or
// another separator all make a different name.
TEST_F(Dispatch, OtherNamesAreDeclinedWithoutAnswer) {
    const char* names[] = {"Check_online", "CHECK_ONLINE", "check_online ", " get_token", "get_token\n",
                           "get_tokens",   "set-token",    "plugin:window|close", ""};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        auto out = serve(app_, request(name));
        // The call is left without any answer, so whoever handles it next can still give the one
        // it needs.
        EXPECT_FALSE(out.handled);
        EXPECT_TRUE(out.answers.empty());
    }
    EXPECT_EQ(app_.spawned, 0);
}

// A bad argument shows in three forms: the key is missing, its value is not a string, or the
// payload is bytes. An array or a plain string as payload counts as a missing key, and bytes are
// refused even when empty. Keys are matched exactly, so "Token" and "connection_string" do not
// count.
TEST_F(Dispatch, ArgumentsThatCannotBeTakenAreRejectedAndChangeNothing) {
    serve_ok(app_, request("set_token", Json{{"token", "kept"}}));
    serve_ok(app_, request("open_connection", Json{{"connectionString", "kept-string"}}));
    // Each text names the argument and the command, and the reason follows.
    const std::string set = "invalid args `token` for command `set_token`: ";
    const std::string open = "invalid args `connectionString` for command `open_connection`: ";
    const std::string exec = "invalid args `query` for command `execute_sql_query`: ";
    const struct {
        const char* command;
        std::variant<Json, shell::Bytes> payload;
        std::string text;
    } cases[] = {
        {"set_token", Json::object(), set + "command set_token missing required key token"},
        {"set_token", Json{{"Token", "x"}}, set + "command set_token missing required key token"},
        {"set_token", Json::array({"x"}), set + "command set_token missing required key token"},
        {"set_token", Json("x"), set + "command set_token missing required key token"},
        {"set_token", Json{{"token", nullptr}}, set + "invalid type: null, expected a string"},
        {"set_token", Json{{"token", 5}}, set + "invalid type: integer `5`, expected a string"},
        {"set_token", Json{{"token", -5}}, set + "invalid type: integer `-5`, expected a string"},
        {"set_token", Json{{"token", 1.5}}, set + "invalid type: floating point `1.5`, expected a string"},
        {"set_token", Json{{"token", true}}, set + "invalid type: boolean `true`, expected a string"},
        {"set_token", Json{{"token", Json::array()}}, set + "invalid type: sequence, expected a string"},
        {"set_token", Json{{"token", Json::object()}}, set + "invalid type: map, expected a string"},
        {"set_token", shell::Bytes{1, 2, 3},
         set + "command set_token expected a value for key token but the IPC call used a bytes payload"},
        {"open_connection", Json::object(), open + "command open_connection missing required key connectionString"},
        {"open_connection", Json{{"connection_string", "x"}},
         open + "command open_connection missing required key connectionString"},
        {"open_connection", Json{{"connectionString", 0}}, open + "invalid type: integer `0`, expected a string"},
        {"open_connection", shell::Bytes{},
         open + "command open_connection expected a value for key connectionString but the IPC call used a bytes payload"},
        {"execute_sql_query", Json::object(), exec + "command execute_sql_query missing required key query"},
        {"execute_sql_query", Json{{"query", nullptr}}, exec + "invalid type: null, expected a string"},
        {"execute_sql_query", shell::Bytes{0x7b, 0x7d},
         exec + "command execute_sql_query expected a value for key query but the IPC call used a bytes payload"},
    };
    // The kept token and connection text are checked after each row, so the row that changed
    // something is the one reported.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + (std::holds_alternative<Json>(c.payload) ? std::get<Json>(c.payload).dump() : "bytes"));
        EXPECT_EQ(serve_rejected(app_, request(c.command, c.payload)), c.text);
        EXPECT_EQ(token(), "kept");
        EXPECT_EQ(stored(), "kept-string");
        // Storing "kept-string" at the start opened no connection, and no refused call may open
        // one either.
        EXPECT_EQ(odbc::live_handles(SQL_HANDLE_DBC), 0);
    }
}

// The steps form one session on one app, where each answer depends on the steps before it; a step
// cannot be moved or dropped without changing later answers.
TEST_F(Dispatch, CommandsReplyInOrder) {
    // Has characters that JSON must escape, Greek letters and an emoji, and has to come back from
    // get_token unchanged.
    const std::string odd = "a\"b\\c\n ελληνικά 😀";
    struct Step {
        const char* command;
        std::variant<Json, shell::Bytes> payload;
        bool ok;
        // The result if ok is true, otherwise the error text. Commands without a result answer
        // null.
        Json answer;
    };
    // The driver is accepted, so the text is stored although no server answers. The failing steps
    // compare the full reply, which shows that neither the Pwd value nor a driver diagnostic is
    // added to it.
    const std::string unreachable = "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=1;Pwd=secret;";
    const std::string library = "Driver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so;Database=" +
                                (dir_ / "office.db").string() + ";";
    const Step steps[] = {
        {"get_token", Json::object(), true, ""},
        {"get_connection_string", Json::object(), false, "No connection string set"},
        {"check_connection", Json::object(), true, false},
        {"execute_sql_query", Json{{"query", "SELECT 1"}}, false, "No connection string set"},
        {"set_token", Json{{"token", odd}, {"extra", 1}}, true, nullptr},
        {"get_token", Json{{"unrelated", "keys"}}, true, odd},
        {"get_token", shell::Bytes{1}, true, odd},
        {"set_token", Json{{"token", ""}}, true, nullptr},
        {"get_token", Json::object(), true, ""},
        {"open_connection", Json{{"connectionString", ""}}, true, nullptr},
        {"get_connection_string", Json::object(), true, ""},
        {"check_connection", Json::object(), true, false},
        {"open_connection", Json{{"connectionString", unreachable}}, true, nullptr},
        {"check_connection", Json::object(), true, false},
        {"execute_sql_query", Json{{"query", "SELECT 1"}}, false,
         "Failed to connect to the database using the connection string"},
        {"get_connection_string", Json::object(), true, unreachable},
        // A driver name the installation does not accept (a library path here) is refused and
        // the stored text stays.
        {"open_connection", Json{{"connectionString", library}}, false,
         "Failed to connect to the database using the connection string"},
        {"open_connection", Json{{"connectionString", "Driver={No Such Driver};Pwd=secret;"}}, false,
         "Failed to connect to the database using the connection string"},
        {"get_connection_string", Json::object(), true, unreachable},
        {"open_connection", Json{{"connectionString", sqlite_}}, true, nullptr},
        {"check_connection", Json::object(), true, true},
        {"execute_sql_query", Json{{"query", "SELECT '[{\"a\":\"x\\\"y\"}]'"}}, true, "[{\"a\":\"x\\\"y\"}]"},
        {"execute_sql_query", Json{{"query", "SELECT 1 WHERE 0"}}, true, "[]"},
        {"execute_sql_query", Json{{"query", "CREATE TABLE t (v TEXT)"}}, false, "Query did not return any results"},
        {"get_connection_string", Json{{"connectionString", "ignored"}}, true, sqlite_},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.command);
        auto out = serve(app_, request(s.command, s.payload));
        EXPECT_TRUE(out.handled);
        // An ASSERT, because the next lines read answers[0].
        ASSERT_EQ(out.answers.size(), 1u);
        EXPECT_EQ(out.answers[0].first, s.ok);
        EXPECT_EQ(out.answers[0].second, s.answer);
    }
    // A statement the driver refuses: the diagnostic text of the call, unchanged.
    const std::string error = serve_rejected(app_, request("execute_sql_query", Json{{"query", "SELEC 1"}}));
    EXPECT_EQ(error.rfind("ODBC emitted an error calling 'SQLExecDirect':\nState: ", 0), 0u) << error;
    // Every database command ran as a task on the database workers; only the token commands and
    // get_connection_string ran inline.
    EXPECT_EQ(app_.spawned, 13);
    // As spawn_database() also raises the other counter, equal numbers mean that no task of this
    // session ran outside the database workers.
    EXPECT_EQ(app_.spawned_database, 13);
}

// Opens a listening socket on the loopback address and returns its port. The port in sa is left 0,
// so the system picks a free one and getsockname reads it back. The caller has to close the socket
// handed out through fd_out.
int listening_port(int* fd_out) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    // Connections are completed by the system from the backlog, so a probe succeeds although
    // nothing ever calls accept().
    listen(fd, 16);
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    *fd_out = fd;
    return ntohs(sa.sin_port);
}

TEST_F(Dispatch, CheckOnlineRunsAsATaskAndAlwaysAnswersABoolean) {
    int fd = -1;
    // Stays open through the whole test, which also keeps the second port from being the same one.
    const int up = listening_port(&fd);
    int closed_fd = -1;
    const int down = listening_port(&closed_fd);
    // Once closed, nothing listens on this port, and a connection to it is refused instead of
    // waiting for a timeout.
    close(closed_fd);
    const struct {
        int port;
        std::variant<Json, shell::Bytes> payload;
        bool online;
    } cases[] = {
        {up, Json::object(), true},
        {up, shell::Bytes{9, 9}, true},
        {up, Json::array({1, 2}), true},
        {down, Json{{"anything", nullptr}}, false},
        {down, Json(nullptr), false},
    };
    for (const auto& c : cases) {
        // Set before the call, so the value is in place when the task starts.
        setenv("TABULEXA_PROBE_PORT", std::to_string(c.port).c_str(), 1);
        auto sink = std::make_shared<Sink>();
        const int spawned = app_.spawned;
        // The Reply is a temporary, so the task must hold on to its own copy until it answers.
        // Unlike in serve(), no handle of the caller is left to keep it alive.
        EXPECT_TRUE(invoke_handler(app_, request("check_online", c.payload), shell::Reply(sink)));
        EXPECT_EQ(app_.spawned, spawned + 1);
        EXPECT_EQ(app_.spawned_database, 0);  // not behind the queries
        // The answers and the thread id are read below, so a task that never answered must end the
        // test here.
        ASSERT_TRUE(sink->wait_for_one());
        std::lock_guard lock(sink->mutex);
        ASSERT_EQ(sink->answers.size(), 1u);
        EXPECT_TRUE(sink->answers[0].first);
        EXPECT_EQ(sink->answers[0].second, Json(c.online));
        EXPECT_NE(sink->from, std::this_thread::get_id()) << "the check must not run on the calling thread";
    }
    // The variable belongs to the whole process and would otherwise reach later tests.
    unsetenv("TABULEXA_PROBE_PORT");
    close(fd);
}

TEST_F(Dispatch, AFaultInsideACommandStillGivesExactlyOneRejection) {
    // Switched on after SetUp, whose setup_app call needs a working registry.
    app_.fail_state_lookups = true;
    // All arguments are valid, so the rejection must come from the failing registry and not from
    // the argument checks.
    const struct {
        const char* command;
        Json payload;
    } cases[] = {
        {"set_token", Json{{"token", "x"}}},
        {"get_token", Json::object()},
        {"open_connection", Json{{"connectionString", "x"}}},
        {"check_connection", Json::object()},
        {"execute_sql_query", Json{{"query", "SELECT 1"}}},
        {"get_connection_string", Json::object()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // Holds for inline commands and for tasks alike: an exception that left a task thread
        // uncaught would end the process.
        const std::string text = serve_rejected(app_, request(c.command, c.payload));
        // The text of the exception is passed on to the page after the name of the command.
        EXPECT_EQ(text, std::string("command ") + c.command + " failed: registry unavailable");
    }
}

}  // namespace
