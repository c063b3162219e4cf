// execute_sql_query over a large result against a bare SQLFetch/SQLGetData loop on the same
// driver, on SQLite ODBC and on psqlODBC (a private PostgreSQL server started by tests/support/pg.sh).
// Usage: bench_odbc [rows=20000] [chars=2000] [pairs=7]   (needs ODBCSYSINI with the test registry)
// Two tables: hexadecimal text (ASCII) and the same text with its letters made Greek and its
// zeros spaces (about 3/8 two-byte characters, words of a few letters).
// Each pair runs both, in alternating order, each in a child process so that its peak memory is
// its own; the figures are the min and the median over the pairs.
#include <sql.h>
#include <sqlext.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "database/manager/db_manager.hpp"

#ifndef TABULEXA_PG_SH
#define TABULEXA_PG_SH "tests/support/pg.sh"
#endif
#include "pg_server.hpp"

using namespace tabulexa;

using namespace tabulexa::db;

namespace {

// Crosses the pipe of in_child as raw bytes, so it must stay trivially copyable: no strings,
// vectors or owning pointers. The child fills seconds and bytes; the parent adds peak_kib and cpu
// once the child has ended.
struct Sample {
    double seconds = 0;
    long peak_kib = 0;
    unsigned long long bytes = 0;  // reply bytes (ours) or code units read (bare loop)
    double cpu = 0;                // user + system seconds of the child
};

// Widens byte by byte, one code unit per char, so it is right for ASCII only; a two-byte UTF-8
// letter would become two wrong units.
std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The floor: connect, execute, fetch each row and read column 1 as wide text into one buffer.
unsigned long long bare_loop(const std::string& connection_string, const std::string& query) {
    SQLHENV env;
    SQLHDBC dbc;
    SQLHSTMT stmt;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    // The ODBC version has to be set before a connection handle can be allocated from the
    // environment.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3_80), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    std::u16string cs = wide(connection_string), q = wide(query);
    // Both this call and SQLExecDirectW take their lengths in characters, not bytes, hence size()
    // without a factor.
    if (!SQL_SUCCEEDED(SQLDriverConnectW(dbc, nullptr, reinterpret_cast<SQLWCHAR*>(cs.data()),
                                         static_cast<SQLSMALLINT>(cs.size()), nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT))) {
        std::fprintf(stderr, "bare loop: connect failed\n");
        // This runs inside the child of in_child: leaving without writing a Sample makes the
        // parent's read come up short, which ends the benchmark too.
        std::exit(1);
    }
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    SQLExecDirectW(stmt, reinterpret_cast<SQLWCHAR*>(q.data()), static_cast<SQLINTEGER>(q.size()));
    // 65536 units, or 131072 bytes, including the terminator. SQLGetData is called once per row,
    // so values must stay below that length to be read whole.
    std::vector<SQLWCHAR> buffer(1 << 16);
    unsigned long long units = 0;
    while (SQL_SUCCEEDED(SQLFetch(stmt))) {
        SQLLEN indicator = 0;
        SQLGetData(stmt, 1, SQL_C_WCHAR, buffer.data(), static_cast<SQLLEN>(buffer.size() * sizeof(SQLWCHAR)), &indicator);
        // The indicator counts bytes without the terminator: 2000 characters of the basic plane
        // report 4000 and add 2000 units. NULL and an unknown length are negative codes and add
        // nothing.
        if (indicator > 0) units += static_cast<unsigned long long>(indicator) / sizeof(SQLWCHAR);
    }
    // Handles are released from the inside out: the statement before the disconnect, the
    // connection before its environment.
    SQLCloseCursor(stmt);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return units;
}

// Forks, runs body in the child and gets its time and byte count back through a pipe; memory and
// CPU time come from the kernel's accounting of that one child. The time covers body alone, while
// the CPU time covers the child's whole life.
template <class Body>
Sample in_child(Body body) {
    int pipefd[2];
    if (pipe(pipefd) != 0) std::exit(1);
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipefd[0]);
        const auto start = std::chrono::steady_clock::now();
        const unsigned long long bytes = body();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        Sample s{seconds, 0, bytes};
        if (write(pipefd[1], &s, sizeof s) != static_cast<ssize_t>(sizeof s)) _exit(1);
        // _exit skips exit handlers and the flushing of stdio buffers. With a plain exit, report
        // lines still buffered at the fork could be printed by the child as well as by the parent.
        _exit(0);
    }
    // The parent must give up its own write end; otherwise a child that dies without writing would
    // leave the read below waiting forever instead of seeing end of file.
    close(pipefd[1]);
    Sample s;
    if (read(pipefd[0], &s, sizeof s) != static_cast<ssize_t>(sizeof s)) std::exit(1);
    close(pipefd[0]);
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this child alone, where RUSAGE_CHILDREN would mix in the earlier
    // ones. On Linux ru_maxrss is in KiB.
    wait4(pid, &status, 0, &usage);
    s.peak_kib = usage.ru_maxrss;
    s.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return s;
}

// Sorts its own copy. An even count gives the mean of the two middle values: 1, 2, 4, 10 gives 3.
// The vector must not be empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}
double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// Runs execute_sql_query and the bare loop in pairs and forms the ratios within each pair, so that
// slow drift of the machine touches both sides of a ratio alike. The median ratio may therefore
// differ from the ratio of the medians.
void compare(const char* driver, const std::string& cs, const std::string& query, int pairs) {
    std::vector<double> ours, bare, ratio, cpu_ratio, memory;
    Sample last{};
    for (int p = 0; p < pairs; ++p) {
        auto project = [&] {
            return in_child([&]() -> unsigned long long {
                // Manager and connection are made inside the timed body, as bare_loop also
                // connects within its own time.
                DbManager manager(odbc::odbc_environment());
                open_connection(manager, cs);
                auto reply = execute_sql_query(manager, query);
                return reply.ok() ? reply.value().size() : 0;
            });
        };
        auto floor = [&] { return in_child([&] { return bare_loop(cs, query); }); };
        Sample o, b;
        if (p % 2 == 0) {
            o = project();
            b = floor();
        } else {
            b = floor();
            o = project();
        }
        ours.push_back(o.seconds);
        bare.push_back(b.seconds);
        ratio.push_back(o.seconds / b.seconds);
        cpu_ratio.push_back(o.cpu / b.cpu);
        // Extra peak memory per reply byte. With peaks of 70000 and 10000 KiB and a reply of
        // 40960000 bytes, 60000 * 1024 / 40960000 gives 1.5. The max keeps the divisor above zero
        // when the query failed and counted 0 bytes.
        memory.push_back(static_cast<double>(o.peak_kib - b.peak_kib) * 1024.0 /
                         static_cast<double>(std::max<unsigned long long>(o.bytes, 1)));
        last = o;
    }
    std::printf("%s: reply %.1f MiB, %d pairs (alternating order)        min      median\n", driver,
                static_cast<double>(last.bytes) / (1 << 20), pairs);
    std::printf("  bare SQLFetch/SQLGetData loop (s)             %8.3f  %8.3f\n", minimum(bare), median(bare));
    std::printf("  execute_sql_query (s)                         %8.3f  %8.3f\n", minimum(ours), median(ours));
    std::printf("  time ratio of a pair (goal <= 1.15)           %8.3f  %8.3f\n", minimum(ratio), median(ratio));
    std::printf("  CPU time ratio of a pair (client side)        %8.3f  %8.3f\n", minimum(cpu_ratio), median(cpu_ratio));
    std::printf("  peak memory above the floor's / reply (<= 1.5)%8.3f  %8.3f\n", minimum(memory), median(memory));
}

// One large value among many small ones: its place in the result must not change the cost of
// the rows after it (the column buffer grows for it once and is not cleared per value).
void large_value_place(const char* driver, const std::string& cs, int pairs) {
    std::vector<double> first, last;
    auto run = [&](const char* order) {
        return in_child([&]() -> unsigned long long {
            DbManager manager(odbc::odbc_environment());
            open_connection(manager, cs);
            auto reply = execute_sql_query(manager, std::string("SELECT v FROM skew ORDER BY i ") + order);
            return reply.ok() ? reply.value().size() : 0;
        });
    };
    for (int p = 0; p < pairs; ++p) {
        Sample a, b;
        if (p % 2 == 0) {
            // The large value has i = 100001, the highest, so DESC delivers it first and ASC last.
            a = run("DESC");
            b = run("ASC");
        } else {
            b = run("ASC");
            a = run("DESC");
        }
        first.push_back(a.seconds);
        last.push_back(b.seconds);
    }
    std::printf("%s: 1 MiB value and 100000 short rows, %d pairs        min      median\n", driver, pairs);
    std::printf("  large value last (s)                          %8.3f  %8.3f\n", minimum(last), median(last));
    std::printf("  large value first (s)                         %8.3f  %8.3f\n", minimum(first), median(first));
    // Unlike the ratios in compare, these divide minimum by minimum and median by median over all
    // runs.
    std::printf("  ratio first / last (goal <= 1.15)             %8.3f  %8.3f\n", minimum(first) / minimum(last),
                median(first) / median(last));
}

}  // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int chars = argc > 2 ? std::atoi(argv[2]) : 2000;
    const int pairs = argc > 3 ? std::atoi(argv[3]) : 7;
    if (!std::getenv("ODBCSYSINI")) {
        std::fprintf(stderr, "set ODBCSYSINI to the folder of the test driver registry (<build>/odbc)\n");
        return 2;
    }
    // The text must be the first and only column, since bare_loop reads column 1.
    const std::string ascii_query = "SELECT v FROM big ORDER BY i";
    const std::string greek_query = "SELECT v FROM greek ORDER BY i";

    char tmpl[] = "/tmp/tabulexa-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string sqlite = std::string("Driver={SQLite3};Database=") + tmpl + "/bench.db;";
    {
        // The block ends this manager before compare forks; the children open the finished
        // database file through connections of their own.
        DbManager manager(odbc::odbc_environment());
        open_connection(manager, sqlite);
        // One random byte gives two hex digits, so (chars + 1) / 2 bytes suffice for odd lengths
        // too: 2001 characters need 1001 bytes, whose 2002 digits substr cuts to 2001.
        auto made = execute_sql_query(
            manager, "CREATE TABLE big AS WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < " +
                         std::to_string(rows) + ") SELECT i, substr(hex(randomblob(" + std::to_string((chars + 1) / 2) +
                         ")), 1, " + std::to_string(chars) + ") AS v FROM c");
        // Made from big, so it must come second. hex() writes capitals, which is why A to F are
        // replaced here, while the md5 text on PostgreSQL has small letters.
        auto greek = execute_sql_query(
            // (the driver gets the text in Latin-1, so the Greek letters are made by char())
            manager, "CREATE TABLE greek AS SELECT i, replace(replace(replace(replace(replace(replace(replace(v, "
                     "'A', char(945)), 'B', char(946)), 'C', char(947)), 'D', char(948)), 'E', char(949)), "
                     "'F', char(950)), '0', ' ') AS v FROM big");
        // 524288 zero bytes become 1048576 hex digits, the 1 MiB value, placed after 100000 rows
        // of six digits.
        auto skew = execute_sql_query(
            manager, "CREATE TABLE skew AS WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 100000) "
                     "SELECT i, printf('%06d', i) AS v FROM c UNION ALL SELECT 100001, hex(zeroblob(524288))");
        for (const auto* result : {&made, &greek, &skew}) {
            // A CREATE TABLE that worked returns no result set and comes back as the error
            // kNoResults, so both ok() and any other message count as failure here.
            if (result->ok() || result->error().message != kNoResults) {
                std::fprintf(stderr, "could not build the table: %s\n",
                             result->ok() ? "?" : result->error().message.c_str());
                return 1;
            }
        }
    }
    compare("SQLite ODBC, ASCII", sqlite, ascii_query, pairs);
    compare("SQLite ODBC, Greek", sqlite, greek_query, pairs);
    large_value_place("SQLite ODBC", sqlite, pairs);
    std::filesystem::remove_all(tmpl);

    test_support::PgServer pg;
    pg.start();
    if (!pg.started()) {
        std::printf("psqlODBC: skipped (no PostgreSQL server could be started)\n");
        // A missing server is no failure: the SQLite figures are already printed.
        return 0;
    }
    const std::string postgres = pg.connection_string();
    {
        DbManager manager(odbc::odbc_environment());
        open_connection(manager, postgres);
        // md5 gives 32 digits, and the extra repeat covers the remainder: 2000 / 32 + 1 = 63
        // repeats make 2016 characters, cut to 2000.
        auto made = execute_sql_query(manager, "CREATE TABLE big AS SELECT i, substr(repeat(md5(i::text), " +
                                                   std::to_string(chars / 32 + 1) + "), 1, " + std::to_string(chars) +
                                                   ") AS v FROM generate_series(1, " + std::to_string(rows) + ") i");
        // translate pairs the characters by position, a with α up to f with ζ, and 0 with the
        // space at the end, which must therefore stay.
        auto greek = execute_sql_query(
            manager, "CREATE TABLE greek AS SELECT i, translate(v, 'abcdef0', 'αβγδεζ ') AS v FROM big");
        auto skew = execute_sql_query(
            manager, "CREATE TABLE skew AS SELECT i, lpad(i::text, 6, '0') AS v FROM generate_series(1, 100000) i "
                     "UNION ALL SELECT 100001, repeat('0', 1048576)");
        auto built = [](const auto& result) { return !result.ok() && result.error().message == kNoResults; };
        // A failed build skips only the comparisons, so control still reaches pg.stop() after the
        // manager's block has ended.
        if (!built(made) || !built(greek) || !built(skew)) {
            std::fprintf(stderr, "could not build the tables on PostgreSQL\n");
        } else {
            compare("psqlODBC, ASCII", postgres, ascii_query, pairs);
            compare("psqlODBC, Greek", postgres, greek_query, pairs);
            large_value_place("psqlODBC", postgres, pairs);
        }
    }
    pg.stop();
    return 0;
}
