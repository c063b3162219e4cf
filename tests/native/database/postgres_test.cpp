// The connector against psqlODBC and a private PostgreSQL server on loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "database/manager/db_manager.hpp"
#include "pg_server.hpp"

using namespace tabulexa;

using namespace tabulexa::db;

namespace {

// One server serves the whole program; PostgresServer starts and stops it, and the helpers below
// reach it through this object.
test_support::PgServer g_pg;

// Asks the server without going through the DbManager under test, which gives the tests an
// independent view of sessions and stored rows.
std::string superuser_sql(const std::string& sql) { return g_pg.superuser_sql(sql); }

class PostgresServer : public ::testing::Environment {
public:
    void SetUp() override {
        g_pg.start();
        // A fatal failure in a global set-up makes GoogleTest skip the tests, so they don't each
        // fail for want of a server.
        ASSERT_TRUE(g_pg.started()) << "the test PostgreSQL server did not start";
        // The superuser owns the table, so the test login needs the grant. The tests share this
        // table and some expect it empty, so a test that commits rows deletes them again.
        superuser_sql("CREATE TABLE ledger (id int PRIMARY KEY, label text); GRANT ALL ON ledger TO tabulexa;");
    }
    void TearDown() override { g_pg.stop(); }
};

// The defaults give a login that works; a failure case replaces just the part it wants to be
// wrong.
std::string connection_string(const std::string& password = "tabulexa", const std::string& port = "",
                              const std::string& database = "tabulexa") {
    return g_pg.connection_string(password, port, database);
}

// Counts by login name, so the superuser's own queries don't add to the number.
std::string backend_count() {
    return superuser_sql("SELECT count(*) FROM pg_stat_activity WHERE usename = 'tabulexa'");
}

// Server sessions of the test login once they settle at `expected` (a session ends shortly after
// the client disconnects), or the count seen last.
int sessions_after_settling(int expected = 0) {
    std::string n;
    // Tries up to 50 times with 100 ms between, about five seconds in all. On a timeout the last
    // count is returned, so the caller's comparison shows the real number.
    for (int i = 0; i < 50; ++i) {
        n = backend_count();
        if (n == std::to_string(expected)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::stoi(n);
}

// Folds success and failure into one string, so a comparison covers both. An unexpected failure
// shows up as text starting with "error: ".
std::string reply_of(DbManager& manager, const std::string& query) {
    auto r = execute_sql_query(manager, query);
    return r.ok() ? r.value().str() : "error: " + r.error().message;
}

// The zeroed address asks for port 0, so the kernel picks a free port and getsockname reads it
// back. After the close nothing listens there, which is what the "server missing" case needs.
int unused_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    close(fd);
    return ntohs(sa.sin_port);
}

TEST(Postgres, ConnectOutcomesAndNoSessionLeftOpen) {
    const struct {
        const char* name;
        std::string text;
        bool connects;
        const char* cause_mentions;  // in the diagnostic kept as cause, never in the message
    } cases[] = {
        {"good login", connection_string(), true, nullptr},
        {"wrong password", connection_string("not-the-password"), false, "password authentication failed"},
        {"server missing", connection_string("tabulexa", std::to_string(unused_port())), false, "127.0.0.1"},
        {"database missing", connection_string("tabulexa", "", "no_such_db"), false, "no_such_db"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own manager, so no session from a good login can answer for a bad
        // one.
        DbManager manager(odbc::odbc_environment());
        open_connection(manager, c.text);
        EXPECT_EQ(check_connection(manager), c.connects);
        auto r = execute_sql_query(manager, "SELECT 'ok'");
        if (c.connects) {
            ASSERT_TRUE(r.ok()) << r.error().message;
            EXPECT_EQ(r.value(), "ok");
        } else {
            ASSERT_FALSE(r.ok());
            // A failed login gives the caller one fixed message, whatever went wrong. The driver's
            // diagnostic is kept in the cause, which is checked through connect() below.
            EXPECT_EQ(r.error().message, "Failed to connect to the database using the connection string");
            auto connect = manager.connect();
            ASSERT_FALSE(connect.ok());
            EXPECT_NE(connect.error().cause.find(c.cause_mentions), std::string::npos) << connect.error().cause;
            // rfind with position 0 only looks at the start, so this is a prefix test.
            EXPECT_EQ(connect.error().cause.rfind("ODBC emitted an error calling 'SQLDriverConnect':\nState: ", 0), 0u);
        }
        // The only connection handles left are those the manager keeps idle; a failed login must
        // not leave one behind.
        EXPECT_EQ(odbc::live_handles(SQL_HANDLE_DBC), static_cast<int>(manager.idle_count()));
        EXPECT_EQ(odbc::live_handles(SQL_HANDLE_STMT), 0);
        EXPECT_EQ(sessions_after_settling(static_cast<int>(manager.idle_count())), static_cast<int>(manager.idle_count()));
    }
    // The managers went out of scope with their cases, and their sessions must end with them.
    EXPECT_EQ(sessions_after_settling(), 0);
}

TEST(Postgres, Replies) {
    DbManager manager(odbc::odbc_environment());
    // All the cases run on one manager, so each reply also has to leave the session fit for the
    // next query.
    open_connection(manager, connection_string());
    // The long texts cross buffer edges. "a😀" takes three UTF-16 units, so with parts of 256 units
    // the edge at 512 = 170 * 3 + 2 would fall between the two halves of an emoji. The row case
    // sends 3000 rows of at least 2100 UTF-8 bytes, over 6 million bytes. Rows are joined without
    // a separator, only the first column and the first result count, and a lone null reads the
    // same as no rows: "[]".
    const struct {
        const char* name;
        std::string query;
        std::string reply;
    } cases[] = {
        {"greek and emoji in the query text", "SELECT 'Ισολογισμός χρήσης 2024 😀 € «»'", "Ισολογισμός χρήσης 2024 😀 € «»"},
        {"greek beyond 256 code units", "SELECT repeat('αβγ', 1000)", [] {
             std::string s;
             for (int i = 0; i < 1000; ++i) s += "αβγ";
             return s;
         }()},
        {"ascii beyond 256 code units", "SELECT repeat('x', 70000)", std::string(70000, 'x')},
        {"emoji pairs across part boundaries", "SELECT repeat('a😀', 300)", [] {
             std::string s;
             for (int i = 0; i < 300; ++i) s += "a😀";
             return s;
         }()},
        {"rows past several mebibytes", "SELECT i || repeat('αx', 700) FROM generate_series(1, 3000) i ORDER BY i", [] {
             std::string s;
             for (int i = 1; i <= 3000; ++i) {
                 s += std::to_string(i);
                 for (int k = 0; k < 700; ++k) s += "αx";
             }
             return s;
         }()},
        {"JSON of rows", "SELECT json_agg(t ORDER BY id) FROM (VALUES (1, 'Αλφα'), (2, 'Β\"')) t(id, name)",
         "[{\"id\":1,\"name\":\"Αλφα\"}, \n {\"id\":2,\"name\":\"Β\\\"\"}]"},
        {"rows joined in order", "SELECT v FROM (VALUES (1, 'ab'), (2, 'cd')) t(i, v) ORDER BY i", "abcd"},
        {"several columns", "SELECT 'first', 'second'", "first"},
        {"numeric", "SELECT 12345.67::numeric(12,2)", "12345.67"},
        {"integer", "SELECT 42", "42"},
        {"null only", "SELECT NULL::text", "[]"},
        {"no rows", "SELECT 1 WHERE false", "[]"},
        {"first result of a batch", "SELECT 'one'; SELECT 'two'", "one"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = execute_sql_query(manager, c.query);
        ASSERT_TRUE(r.ok()) << r.error().message;
        EXPECT_EQ(r.value(), c.reply);
    }
    // One session is left after all the queries, so they didn't each leave one of their own.
    EXPECT_EQ(sessions_after_settling(1), 1);
}

TEST(Postgres, ChangesAreCommittedAndReportNoResults) {
    DbManager manager(odbc::odbc_environment());
    open_connection(manager, connection_string());
    auto insert = execute_sql_query(manager, "INSERT INTO ledger VALUES (1, 'Πελάτης 🧾')");
    // A statement without a result set is reported as an error even though its change went
    // through. Callers can't take this error to mean that nothing was written.
    ASSERT_FALSE(insert.ok());
    EXPECT_EQ(insert.error().message, "Query did not return any results");
    // Another session sees only committed rows, so this shows that the insert was committed and
    // that the text arrived intact.
    EXPECT_EQ(superuser_sql("SELECT label FROM ledger WHERE id = 1"), "Πελάτης 🧾");
    auto back = execute_sql_query(manager, "SELECT label FROM ledger WHERE id = 1");
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), "Πελάτης 🧾");
    // Later tests expect to count from an empty ledger.
    superuser_sql("DELETE FROM ledger");
}

TEST(Postgres, SyntaxErrorCarriesTheServerState) {
    DbManager manager(odbc::odbc_environment());
    open_connection(manager, connection_string());
    auto r = execute_sql_query(manager, "SELEC 1");
    ASSERT_FALSE(r.ok());
    // 42601 is PostgreSQL's state for a syntax error. The prefix stops before the native error
    // number, which the test leaves open.
    const std::string head = "ODBC emitted an error calling 'SQLExecDirect':\nState: 42601, Native error: ";
    // Unlike a failed login, a failed query passes the driver's diagnostic on in the message
    // itself.
    EXPECT_EQ(r.error().message.rfind(head, 0), 0u) << r.error().message;
    EXPECT_NE(r.error().message.find(", Message: "), std::string::npos);
    EXPECT_NE(r.error().message.find("syntax error"), std::string::npos) << r.error().message;
    EXPECT_EQ(sessions_after_settling(1), 1);
}

TEST(Postgres, TransactionLeftOpenByTheTextIsRolledBackAtDisconnect) {
    DbManager manager(odbc::odbc_environment());
    open_connection(manager, connection_string());
    // In the first case the result comes before the BEGIN, so it is returned and only the insert
    // is undone. In the second the BEGIN comes first and has no result set, so the call ends in
    // the error and 'z' is never returned.
    const struct {
        const char* name;
        const char* query;
        bool ok;
        const char* reply_or_error;
    } cases[] = {
        {"open transaction after a result", "SELECT 'kept'; BEGIN; INSERT INTO ledger VALUES (7, 'x')", true, "kept"},
        {"open transaction first", "BEGIN; INSERT INTO ledger VALUES (8, 'y'); SELECT 'z'", false,
         "Query did not return any results"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = execute_sql_query(manager, c.query);
        ASSERT_EQ(r.ok(), c.ok) << (r.ok() ? r.value().str() : r.error().message);
        EXPECT_EQ(r.ok() ? r.value().str() : r.error().message, c.reply_or_error);
        // The session is still open here, so the rollback doesn't depend on closing it.
        EXPECT_EQ(sessions_after_settling(1), 1);
        // Zero here only shows that nothing was committed, since another session can't see an open
        // transaction's rows. The same count through the manager on the next line would see them,
        // so it proves the rollback.
        EXPECT_EQ(superuser_sql("SELECT count(*) FROM ledger"), "0");
        EXPECT_EQ(reply_of(manager, "SELECT count(*) FROM ledger"), "0");
        EXPECT_EQ(odbc::live_handles(SQL_HANDLE_DBC), static_cast<int>(manager.idle_count()));
    }
}

// The pid is pasted into the SQL as text, so it must be a number and not an error reply.
bool backend_exists(const std::string& pid) {
    return superuser_sql("SELECT count(*) FROM pg_stat_activity WHERE pid = " + pid) == "1";
}

TEST(PostgresPool, CallsShareOneSessionAndALostOneIsReplacedUnseen) {
    DbManager manager(odbc::odbc_environment());
    open_connection(manager, connection_string());
    EXPECT_TRUE(check_connection(manager));
    // The backend pid identifies the server process behind a session, so equal pids mean that the
    // session was reused.
    const std::string pid = reply_of(manager, "SELECT pg_backend_pid()");
    EXPECT_EQ(reply_of(manager, "SELECT pg_backend_pid()"), pid);
    EXPECT_EQ(reply_of(manager, "SELECT pg_backend_pid()"), pid);
    EXPECT_EQ(sessions_after_settling(1), 1);

    // The server ends the idle session: the next call gets its reply on a new one.
    EXPECT_EQ(superuser_sql("SELECT pg_terminate_backend(" + pid + ")"), "t");
    // pg_terminate_backend only signals the process. This waits up to 2.5 seconds for it to go, so
    // that the next call really meets a dead session.
    for (int i = 0; i < 50 && backend_exists(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string replaced = reply_of(manager, "SELECT pg_backend_pid()");
    EXPECT_NE(replaced, pid);
    // An error text would also differ from the old pid, so the reply has to be checked for one
    // separately.
    EXPECT_EQ(replaced.find("error"), std::string::npos) << replaced;
    EXPECT_EQ(reply_of(manager, "SELECT 'Ισολογισμός'"), "Ισολογισμός");
    EXPECT_EQ(sessions_after_settling(1), 1);
    EXPECT_EQ(odbc::live_handles(SQL_HANDLE_DBC), 1);
}

TEST(PostgresPool, NothingOfACallCarriesIntoTheNext) {
    DbManager manager(odbc::odbc_environment());
    open_connection(manager, connection_string());
    const std::string pid = reply_of(manager, "SELECT pg_backend_pid()");
    // The insert runs inside a transaction the text never ends, and the reply is the first result,
    // from before the BEGIN.
    EXPECT_EQ(reply_of(manager, "SELECT 'kept'; BEGIN; INSERT INTO ledger VALUES (7, 'open')"), "kept");
    // Same session, but outside that transaction: what it wrote is gone, and a write of the next
    // call is committed at once.
    EXPECT_EQ(reply_of(manager, "SELECT pg_backend_pid()"), pid);
    EXPECT_EQ(reply_of(manager, "SELECT count(*) FROM ledger"), "0");
    EXPECT_EQ(reply_of(manager, "INSERT INTO ledger VALUES (9, 'next')"), "error: Query did not return any results");
    // Only row 9 is there: it was committed by its own call, and row 7 was not carried along with
    // it.
    EXPECT_EQ(superuser_sql("SELECT string_agg(id::text, ',') FROM ledger"), "9");
    superuser_sql("DELETE FROM ledger");
}

// Whatever a call leaves in its session, the next call on that session sees what a new login sees.
TEST(PostgresPool, AReusedSessionIsAsANewLogin) {
    // Each check runs once on a new login and once after the leftover, and the two replies must
    // match. The statement_timeout check sleeps 50 ms, so a leftover limit of 1 ms would cancel
    // the check itself.
    const struct {
        const char* name;
        const char* leave;  // run by one call; its reply does not matter
        const char* check;  // the next call
    } cases[] = {
        {"temporary table", "CREATE TEMP TABLE scratch AS SELECT 1 AS x",
         "SELECT count(*) FROM pg_class WHERE relname = 'scratch'"},
        {"search_path", "SET search_path = pg_catalog", "SHOW search_path"},
        {"statement_timeout", "SET statement_timeout = '1ms'",
         "SELECT current_setting('statement_timeout') FROM pg_sleep(0.05)"},
        // A custom variable that was set reads as empty after a reset, never as the old value.
        {"session variable", "SELECT set_config('tabulexa.customer', '42', false)",
         "SELECT coalesce(nullif(current_setting('tabulexa.customer', true), ''), 'unset')"},
        {"prepared statement", "PREPARE left_behind AS SELECT 1",
         "SELECT count(*) FROM pg_prepared_statements WHERE name = 'left_behind'"},
        {"default_transaction_read_only", "SET default_transaction_read_only = on", "SHOW default_transaction_read_only"},
        {"advisory lock", "SELECT pg_advisory_lock(4242)", "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory'"},
        {"held cursor", "DECLARE left_open CURSOR WITH HOLD FOR SELECT 1", "SELECT count(*) FROM pg_cursors"},
        {"listener", "LISTEN tabulexa_events", "SELECT count(*) FROM pg_listening_channels()"},
        // The reset keeps what the login itself set (the driver's settings among them).
        {"settings of the login", "SELECT 1",
         "SELECT string_agg(name || '=' || setting, ',' ORDER BY name) FROM pg_settings "
         "WHERE source NOT IN ('default', 'override')"},
        {"application_name", "SET application_name = 'left'",
         "SELECT current_setting('application_name')"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string fresh;
        {
            DbManager first(odbc::odbc_environment());
            open_connection(first, connection_string());
            // The expected value comes from a real login because some of it, such as the settings
            // of the login, depends on the driver and the server.
            fresh = reply_of(first, c.check);
        }
        // If the check itself failed, two equal error texts would pass as a match further down.
        ASSERT_EQ(fresh.find("error"), std::string::npos) << fresh;
        DbManager manager(odbc::odbc_environment());
        open_connection(manager, connection_string());
        const std::string pid = reply_of(manager, "SELECT pg_backend_pid()");
        // The reply is ignored because most of these statements have no result set and so report
        // an error even when they work.
        reply_of(manager, c.leave);
        EXPECT_EQ(reply_of(manager, c.check), fresh);
        // Without this the comparison could pass for the wrong reason: a replacement session would
        // be clean as well.
        EXPECT_EQ(reply_of(manager, "SELECT pg_backend_pid()"), pid) << "the session was not reused";
    }
    {
        // The next call may write after one that made transactions read-only.
        DbManager manager(odbc::odbc_environment());
        open_connection(manager, connection_string());
        reply_of(manager, "SET default_transaction_read_only = on");
        // RETURNING gives the insert a result set, so success shows as the id and not as the "no
        // results" error.
        EXPECT_EQ(reply_of(manager, "INSERT INTO ledger VALUES (11, 'w') RETURNING id"), "11");
        superuser_sql("DELETE FROM ledger");
    }
    EXPECT_EQ(sessions_after_settling(0), 0);
}

// The server ends every session (a restart, a network blip): each call after that is answered.
TEST(PostgresPool, EverySessionKilledAndTheNextCallsAnswer) {
    DbManager manager(odbc::odbc_environment());
    open_connection(manager, connection_string());
    {
        std::vector<std::thread> calls;
        // The sleep keeps each call busy long enough for the four to overlap, so each needs a
        // session of its own.
        for (int i = 0; i < 4; ++i) calls.emplace_back([&] { reply_of(manager, "SELECT 1 FROM pg_sleep(0.3)"); });
        for (auto& t : calls) t.join();
    }
    // The rest of the test assumes four idle sessions, so it stops here if the calls didn't
    // overlap.
    ASSERT_EQ(manager.idle_count(), 4u);
    // Ends all four at once; the count is of the sessions that were signalled.
    EXPECT_EQ(superuser_sql("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE usename = 'tabulexa'"), "4");
    EXPECT_EQ(sessions_after_settling(0), 0);
    EXPECT_EQ(reply_of(manager, "SELECT 'first after'"), "first after");
    EXPECT_EQ(reply_of(manager, "SELECT 'second after'"), "second after");
    // The manager held four dead connections and now holds one that works, so the dead ones were
    // dropped and not returned to the idle set.
    EXPECT_EQ(manager.idle_count(), 1u);
    EXPECT_EQ(sessions_after_settling(1), 1);
    EXPECT_EQ(odbc::live_handles(SQL_HANDLE_DBC), 1);
}

// More calls at once than connections: each waits its turn and gets its own reply.
TEST(PostgresPool, ManyCallsAtOnceWaitForACappedSetOfSessions) {
    DbManager manager(odbc::odbc_environment());
    open_connection(manager, connection_string());
    // Has to be larger than DbManager::kMaxOpen, or no call would have to wait.
    constexpr int kCalls = 48;
    // Sized before the threads start. Each thread writes only its own element, so the vector needs
    // no lock.
    std::vector<std::string> replies(kCalls);
    std::atomic<bool> done{false};
    // Written only by the watcher and read after it has been joined, so it needn't be atomic.
    std::size_t most_open = 0;
    std::thread watcher([&] {
        // Samples every millisecond while each query holds its session for at least 100 ms, so a
        // full set of sessions is hard to miss.
        while (!done) {
            most_open = std::max(most_open, manager.open_count());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::vector<std::thread> calls;
    for (int i = 0; i < kCalls; ++i)
        calls.emplace_back([&, i] { replies[i] = reply_of(manager, "SELECT 'call " + std::to_string(i) + "' FROM pg_sleep(0.1)"); });
    for (auto& t : calls) t.join();
    // Set after the last call has finished; the watcher loops until it sees this, so joining it
    // first would wait forever.
    done = true;
    watcher.join();
    // Each reply carries the number of its call, so a mix-up between sessions would show.
    for (int i = 0; i < kCalls; ++i) EXPECT_EQ(replies[i], "call " + std::to_string(i));
    // Equality checks both sides: the calls did fill the cap, and no sample went above it.
    EXPECT_EQ(most_open, DbManager::kMaxOpen);
    EXPECT_LE(std::stoi(backend_count()), static_cast<int>(DbManager::kMaxOpen));
    // Once the calls are done, every open connection is back among the idle ones.
    EXPECT_EQ(manager.open_count(), manager.idle_count());
}

TEST(PostgresPool, ANewTextDropsTheOldSessionsAndIdleOnesCloseInTime) {
    // The second argument shortens the idle time to 2.5 seconds, which fits inside the five
    // seconds that sessions_after_settling waits.
    DbManager manager(odbc::odbc_environment(), std::chrono::milliseconds(2500));
    open_connection(manager, connection_string());
    const std::string first = reply_of(manager, "SELECT pg_backend_pid()");
    ASSERT_TRUE(backend_exists(first)) << first;
    // The added key leads to the same server and login, but the text differs, and that alone must
    // retire the old session.
    open_connection(manager, connection_string() + "ReadOnly=0;");
    // The old connection leaves the idle set as soon as the new text is stored, before another
    // call is made.
    EXPECT_EQ(manager.idle_count(), 0u);
    // The server process ends a little after the client disconnects, so its pid is polled for up
    // to 2.5 seconds.
    for (int i = 0; i < 50 && backend_exists(first); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(backend_exists(first));
    const std::string second = reply_of(manager, "SELECT pg_backend_pid()");
    EXPECT_NE(second, first);
    // Left alone, the idle session closes by itself.
    EXPECT_EQ(sessions_after_settling(0), 0);
    // The manager has dropped the connection on its side as well, so no later call is handed a
    // closed one.
    EXPECT_EQ(manager.idle_count(), 0u);
}

TEST(Postgres, SilentServerFailsAfterTheLoginTimeout) {
    // Accepts TCP connections and never answers the start-up message.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 again lets the kernel choose, and the chosen port goes into the connection string
    // below.
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    // The kernel completes TCP handshakes for a listening socket even though accept is never
    // called. The driver therefore connects and then waits for an answer that doesn't come.
    ASSERT_EQ(listen(fd, 8), 0);
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);

    DbManager manager(odbc::odbc_environment());
    open_connection(manager, connection_string("tabulexa", std::to_string(ntohs(sa.sin_port))));
    // This returns only because the login has a time limit; without one the test would hang here.
    EXPECT_FALSE(check_connection(manager));
    EXPECT_EQ(odbc::live_handles(SQL_HANDLE_DBC), static_cast<int>(manager.idle_count()));
    // The socket stays open until the check is over. Closing it earlier would refuse the
    // connection at once and the timeout would go untested.
    close(fd);
}

}  // namespace

// The program needs its own main to register the server before the tests run. GoogleTest takes
// ownership of the environment object and deletes it.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new PostgresServer);
    return RUN_ALL_TESTS();
}
