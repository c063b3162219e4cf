// The query path and connection commands against the real SQLite ODBC driver.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "database/manager/db_manager.hpp"
#include "lib/odbc/utf16.hpp"

using namespace tabulexa;

using namespace tabulexa::db;

namespace {

// Builds n Greek letters, two bytes each in UTF-8, so n counts characters and not bytes:
// greek_run(1000) is 2000 bytes long.
std::string greek_run(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += "α";
    return s;
}

// GoogleTest builds a new fixture for each test, so each gets its own directory, database file and
// manager, and no test depends on the rows or the order of another.
class SqliteQuery : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT in SetUp leaves SetUp at once and skips the test body, but TearDown
        // still runs, at this point with dir_ empty.
        ASSERT_NE(std::getenv("ODBCSYSINI"), nullptr) << "ODBCSYSINI must point at the test driver registry";
        // mkdtemp overwrites the six X characters in place, so this has to be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/tabulexa-sqlite-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        manager_.set_connection_string("Driver={SQLite3};Database=" + (dir_ / "ledger.db").string() + ";");
        // The statements run in order, each table being created before its rows go in. None of
        // them gives a result set, so success shows as the kNoResults error; a statement that
        // really failed would carry another message and stop the setup here. The json rows cut one
        // JSON text into three pieces, with one cut inside a string value.
        for (const char* statement : {
                 "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT, w TEXT)",
                 "INSERT INTO t (id, v, w) VALUES (1, 'ab', 'x'), (2, 'cd', 'y')",
                 "CREATE TABLE nulls (v TEXT)",
                 "INSERT INTO nulls VALUES (NULL), (''), (NULL)",
                 "CREATE TABLE json (id INTEGER PRIMARY KEY, part TEXT)",
                 "INSERT INTO json VALUES (1, '[{\"name\":\"Alfa'), (2, ' AE\",\"n\":1}'), (3, ']')",
             }) {
            auto r = execute_sql_query(manager_, statement);
            ASSERT_FALSE(r.ok());
            ASSERT_EQ(r.error().message, kNoResults) << statement;
        }
    }
    // The directory goes while manager_ still exists, because fixture members are destroyed after
    // TearDown.
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path dir_;
    // Constructed before SetUp runs and without a connection string, so nothing can be queried
    // until SetUp has stored one.
    DbManager manager_{odbc::odbc_environment()};
};

// Runs each query through execute_sql_query and compares the whole reply. The rows of t give "ab"
// and "cd", which must come back as "abcd": nothing is put between values, and further columns are
// ignored.
TEST_F(SqliteQuery, JoinsColumnOneOfEveryRow) {
    const struct {
        const char* name;
        // Long values are made by SQLite itself: zeroblob(n) has n zero bytes and hex() writes two
        // digits for each, so hex(zeroblob(150)) is 300 characters of '0', which replace() turns
        // into the wanted letter.
        std::string query;
        // The expected reply in UTF-8. An empty join is reported as "[]", whether there were no
        // rows at all or just NULL and empty values.
        std::string reply;
    } cases[] = {
        {"two rows", "SELECT v FROM t ORDER BY id", "abcd"},
        {"several columns: only the first", "SELECT w, v FROM t ORDER BY id", "xy"},
        {"no rows", "SELECT v FROM t WHERE id > 10", "[]"},
        {"only NULL and empty", "SELECT v FROM nulls", "[]"},
        {"integer", "SELECT 42", "42"},
        {"real", "SELECT 1.5", "1.5"},
        {"negative", "SELECT -7", "-7"},
        {"JSON over several rows", "SELECT part FROM json ORDER BY id", "[{\"name\":\"Alfa AE\",\"n\":1}]"},
        {"greek and emoji", "SELECT char(921, 963, 959, 955, 959, 947, 953, 963, 956, 972, 962, 32, 128512, 8364)",
         "Ισολογισμός 😀€"},
        {"quotes and backslash", "SELECT '\"q\" \\ Ä'", "\"q\" \\ Ä"},
        {"300 code units", "SELECT replace(substr(hex(zeroblob(150)), 1, 300), '0', 'z')", std::string(300, 'z')},
        {"100000 code units", "SELECT replace(hex(zeroblob(50000)), '0', 'q')", std::string(100000, 'q')},
        {"greek beyond 256", "SELECT replace(hex(zeroblob(500)), '0', char(945))", greek_run(1000)},
        {"growing and shrinking rows",
         "SELECT replace(hex(zeroblob(400)), '0', 'a') UNION ALL SELECT 'b' UNION ALL "
         "SELECT replace(hex(zeroblob(200)), '0', 'c')",
         std::string(800, 'a') + "b" + std::string(400, 'c')},
        {"rows past several mebibytes",
         "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 3000) "
         "SELECT i || replace(hex(zeroblob(500)), '0', char(945)) || 'x' FROM c ORDER BY i",
         [] {
             // The same text as the query builds: the row number, 1000 alphas and an x. The number
             // is joined on outside replace(), so the zero in 10 or 200 stays a digit. With 3000
             // rows this makes 6,013,893 bytes: 2001 per row plus 10,893 digits.
             std::string s;
             for (int i = 1; i <= 3000; ++i) s += std::to_string(i) + greek_run(1000) + "x";
             return s;
         }()},
    };
    // A failed ASSERT ends the whole test, so the rows after a query that fails are not run; a
    // reply that merely differs is recorded and the loop goes on.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = execute_sql_query(manager_, c.query);
        // Has to be an ASSERT, as value() is read straight after it.
        ASSERT_TRUE(r.ok()) << r.error().message;
        EXPECT_EQ(r.value(), c.reply);
    }
    // After all the queries, the connections still open must be exactly those the manager holds as
    // idle, and no statement handle may be left, including those of the queries that returned no
    // rows.
    EXPECT_EQ(odbc::live_handles(SQL_HANDLE_DBC), static_cast<int>(manager_.idle_count()));
    EXPECT_EQ(odbc::live_handles(SQL_HANDLE_STMT), 0);
}

// SQLite ODBC is an ANSI driver: the driver manager hands it the query text converted to
// ISO-8859-1, so text beyond Latin-1 reaches SQLite only when the SQL builds it; values come back
// as UTF-16 converted by the driver. (Greek text inside the query is covered with psqlODBC.)
TEST_F(SqliteQuery, StoresAndReadsBackGreekAndEmojiValues) {
    // char() builds the value from code point numbers, which keeps the query text plain ASCII on
    // its way through the driver manager.
    auto insert = execute_sql_query(manager_, "INSERT INTO t (id, v) VALUES (9, char(928, 949, 955, 940, 964, 951, 962, 32, 129534, 128077, 127997, 32, 196, 223))");
    ASSERT_EQ(insert.error().message, kNoResults);
    auto r = execute_sql_query(manager_, "SELECT v FROM t WHERE id = 9");
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r.value(), "Πελάτης 🧾👍🏽 Äß");
    // SQLite's length() counts code points. Three of the 14 lie beyond U+FFFF and take two units
    // each in UTF-16, so a count of 17 would mean that surrogate halves had been stored as
    // separate characters.
    auto units = execute_sql_query(manager_, "SELECT length(v) FROM t WHERE id = 9");
    ASSERT_TRUE(units.ok());
    EXPECT_EQ(units.value(), "14");  // code points as stored
}

// The error reply to an UPDATE does not mean that nothing happened: row 1 is changed from 'ab' to
// 'zz', and the following SELECT has to see "zzcd".
TEST_F(SqliteQuery, UpdateIsCarriedOutAndReportsNoResults) {
    auto update = execute_sql_query(manager_, "UPDATE t SET v = 'zz' WHERE id = 1");
    ASSERT_FALSE(update.ok());
    // The text is spelled out because a comparison with kNoResults would still pass if the wording
    // of the constant changed.
    EXPECT_EQ(update.error().message, "Query did not return any results");
    auto r = execute_sql_query(manager_, "SELECT v FROM t ORDER BY id");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value(), "zzcd");
}

// SQLite offers no session reset, so its connections are not kept: nothing of one call's
// session (a temporary table, a setting) reaches the next.
TEST_F(SqliteQuery, NoConnectionIsKeptSoNothingOfACallCarriesOver) {
    (void)execute_sql_query(manager_, "CREATE TEMP TABLE scratch (x INTEGER)");
    (void)execute_sql_query(manager_, "PRAGMA case_sensitive_like = 1");
    // Checked before the next query: with no idle connection and no live handle, that query has to
    // open a new one.
    EXPECT_EQ(manager_.idle_count(), 0u);
    EXPECT_EQ(odbc::live_handles(SQL_HANDLE_DBC), 0);
    // sqlite_temp_master lists the temporary tables of the connection that asks, so a count of 1
    // would mean that this query ran on the connection that created scratch.
    auto r = execute_sql_query(manager_, "SELECT count(*) FROM sqlite_temp_master WHERE name = 'scratch'");
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r.value(), "0");
    auto like = execute_sql_query(manager_, "SELECT 'a' LIKE 'A'");
    ASSERT_TRUE(like.ok()) << like.error().message;
    EXPECT_EQ(like.value(), "1");
}

// Takes the error text apart piece by piece, since the state and the native error number are the
// driver's choice while the layout around them is fixed.
TEST_F(SqliteQuery, SyntaxErrorGivesTheDiagnosticOfSqlExecDirect) {
    auto r = execute_sql_query(manager_, "SELEC v FROM t");
    ASSERT_FALSE(r.ok());
    const std::string& text = r.error().message;
    const std::string head = "ODBC emitted an error calling 'SQLExecDirect':\nState: ";
    // Checked with ASSERT because the offsets below are counted from the end of this head.
    ASSERT_EQ(text.substr(0, head.size()), head) << text;
    // "State: " + five characters + ", Native error: " + number + ", Message: " + message
    EXPECT_EQ(text.substr(head.size() + 5, 16), ", Native error: ") << text;
    const auto message_at = text.find(", Message: ");
    // Without this check message_at could be npos, and the length computed from it below would be
    // meaningless.
    ASSERT_NE(message_at, std::string::npos);
    // The number starts 21 characters after the head: five for the state and 16 for ", Native
    // error: ". A native error of 1 puts message_at at head.size() + 22, which leaves a length of
    // 1.
    const std::string native = text.substr(head.size() + 21, message_at - head.size() - 21);
    EXPECT_FALSE(native.empty());
    // A native error is a signed number, so a minus sign is accepted along with the digits.
    EXPECT_EQ(native.find_first_not_of("-0123456789"), std::string::npos) << native;
    // The search starts at message_at, so the words must come from the driver's message and not
    // from the text before it.
    EXPECT_NE(text.find("syntax error", message_at), std::string::npos) << text;
    // The failed call must give back its handles just as a successful one does.
    EXPECT_EQ(odbc::live_handles(SQL_HANDLE_DBC), static_cast<int>(manager_.idle_count()));
    EXPECT_EQ(odbc::live_handles(SQL_HANDLE_STMT), 0);
}

// The three bytes in the middle follow the UTF-8 pattern for the surrogate U+D800, which
// well-formed UTF-8 excludes.
TEST_F(SqliteQuery, IllFormedTextFromTheDriverStillGivesOneValidReply) {
    // Bytes that are not UTF-8 stored as text: whatever the driver makes of them, the reply is
    // well-formed UTF-8 (unpaired surrogates become U+FFFD) and the rest of the value survives.
    auto r = execute_sql_query(manager_, "SELECT 'a' || CAST(X'EDA080' AS TEXT) || 'b'");
    ASSERT_TRUE(r.ok()) << r.error().message;
    const std::string v = r.value().str();
    // The two letters around the bad bytes are checked instead of the full text, because what
    // stands between them depends on the driver.
    EXPECT_EQ(v.front(), 'a');
    EXPECT_EQ(v.back(), 'b');
    EXPECT_EQ(odbc::utf8_to_utf16(v).find(u'\xD800'), std::u16string::npos);
}

// One stored text and what both check_connection and a query must make of it.
struct ConnectionCase {
    const char* name;
    std::optional<std::string> text;  // nullopt: never stored
    // Serves twice: as the expected result of check_connection and as the choice between a reply
    // and an error for the query that follows.
    bool connects;
    // Null in the row that connects, where it is not read.
    const char* error;  // of connect / execute_sql_query
};

// Gives each case a manager of its own, so no stored text or idle connection of one case can help
// the next. The handles are counted after the check and again after the query, because either may
// open a connection.
TEST(Connections, CheckConnectionAndConnectErrorsLeaveNoHandleOpen) {
    char tmpl[] = "/tmp/tabulexa-sqlite-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    // Nothing exists at this path yet; the directory is new and no case puts a file there
    // beforehand.
    const std::string db = std::string(tmpl) + "/x.db";
    // The overlong text is the working SQLite text plus 32768 filler characters, so the filler
    // alone passes the limit whatever the length of the path, and length is what sets it apart
    // from the last row.
    const ConnectionCase cases[] = {
        {"nothing stored", std::nullopt, false, "No connection string set"},
        {"empty text", std::string(), false, "Failed to connect to the database using the connection string"},
        {"driver not installed", std::string("Driver={No Such Driver};Database=" + db + ";"), false,
         "Failed to connect to the database using the connection string"},
        {"longer than 32767 UTF-16 code units",
         std::string("Driver={SQLite3};Database=" + db + ";Comment=" + std::string(32768, 'x') + ";"), false,
         "Failed to connect to the database using the connection string"},
        {"sqlite", std::string("Driver={SQLite3};Database=" + db + ";"), true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DbManager manager(odbc::odbc_environment());
        // Storing an empty text is not the same as storing none: the first leads to a failed
        // connect, the second to "No connection string set".
        if (c.text) open_connection(manager, *c.text);
        EXPECT_EQ(check_connection(manager), c.connects);
        EXPECT_EQ(odbc::live_handles(SQL_HANDLE_DBC), static_cast<int>(manager.idle_count()));
        auto r = execute_sql_query(manager, "SELECT 'ok'");
        if (c.connects) {
            ASSERT_TRUE(r.ok()) << r.error().message;
            EXPECT_EQ(r.value(), "ok");
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().message, c.error);  // no driver diagnostic in the text
        }
        EXPECT_EQ(odbc::live_handles(SQL_HANDLE_DBC), static_cast<int>(manager.idle_count()));
        EXPECT_EQ(odbc::live_handles(SQL_HANDLE_STMT), 0);
    }
    std::filesystem::remove_all(tmpl);
}

TEST(Connections, ConnectFailureKeepsTheDriverDiagnosticAsItsCauseOnly) {
    // An accepted driver and a server that is not there (nothing listens on port 1).
    DbManager manager(odbc::odbc_environment());
    // The driver is one the installation has, so the attempt gets as far as SQLDriverConnect and
    // yields a real diagnostic.
    open_connection(manager, "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=1;Database=x;");
    auto c = manager.connect();
    ASSERT_FALSE(c.ok());
    EXPECT_EQ(c.error().message, kConnectFailed);
    // rfind with position 0 can match at the very start alone, so this is a test for a prefix; the
    // state and message after it depend on the driver.
    EXPECT_EQ(c.error().cause.rfind("ODBC emitted an error calling 'SQLDriverConnect':\nState: ", 0), 0u)
        << c.error().cause;
}

TEST(Connections, EmptyDriverNameIsAConnectFailureWithoutReachingTheDriverManager) {
    // Would abort the process inside the driver manager, or open a stray file through a
    // fallback driver, if it were passed on.
    DbManager manager(odbc::odbc_environment());
    // The key is there but its value is empty, which differs from a text without any Driver key.
    open_connection(manager, "Driver=;Server=;Database=;Uid=;Pwd=;Encrypt=YES;TrustServerCertificate=NO;");
    EXPECT_FALSE(check_connection(manager));
    auto reply = execute_sql_query(manager, "SELECT 1");
    ASSERT_FALSE(reply.ok());
    // The caller gets the same message as for any other failed connect.
    EXPECT_EQ(reply.error().message, kConnectFailed);
    EXPECT_EQ(odbc::live_handles(SQL_HANDLE_DBC), static_cast<int>(manager.idle_count()));
}

// The stored text has to come back unchanged, not parsed and put together again.
TEST(Connections, StoredTextIsReplacedAndReadBackByteForByte) {
    DbManager manager(odbc::odbc_environment());
    // Read before anything is stored: this is an error and not an empty string.
    auto none = get_connection_string(manager);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().message, "No connection string set");

    // The empty text comes first, to show that it counts as stored. The second has semicolons, a
    // quote, a backslash and a non-ASCII character inside a value, where splitting or escaping
    // would alter it. The third is shorter, so a leftover of the second would show.
    const std::string texts[] = {
        "",
        "Driver={ODBC Driver 18 for SQL Server};Server=10.0.0.5,1433;Database=ACC;Uid=sa;Pwd=p;a\"ss\\w;rd€;Encrypt=no;",
        "second",
    };
    for (const auto& text : texts) {
        open_connection(manager, text);
        auto read = get_connection_string(manager);
        ASSERT_TRUE(read.ok());
        EXPECT_EQ(read.value(), text);
    }
}

}  // namespace
