// execute_sql_query over a large result against a bare SQLFetch/SQLGetData loop on the same driver.
// Usage: bench_odbc [rows=20000] [chars=2000] [runs=5]   (needs ODBCSYSINI with the SQLite3 driver)
// Each measurement runs in a child process so that its peak memory is its own.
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
#include <string>
#include <vector>

#include "database/manager/db_manager.hpp"

namespace {

struct Sample {
    double seconds = 0;
    long peak_kib = 0;
    unsigned long long bytes = 0;  // reply bytes (ours) or code units read (bare loop)
};

std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The bare loop: connect, execute, fetch each row and read column 1 as wide text into one buffer.
unsigned long long bare_loop(const std::string& connection_string, const std::string& query) {
    SQLHENV env;
    SQLHDBC dbc;
    SQLHSTMT stmt;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3_80), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    std::u16string cs = wide(connection_string), q = wide(query);
    if (!SQL_SUCCEEDED(SQLDriverConnectW(dbc, nullptr, reinterpret_cast<SQLWCHAR*>(cs.data()),
                                         static_cast<SQLSMALLINT>(cs.size()), nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT))) {
        std::fprintf(stderr, "bare loop: connect failed\n");
        std::exit(1);
    }
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    SQLExecDirectW(stmt, reinterpret_cast<SQLWCHAR*>(q.data()), static_cast<SQLINTEGER>(q.size()));
    std::vector<SQLWCHAR> buffer(1 << 16);
    unsigned long long units = 0;
    while (SQL_SUCCEEDED(SQLFetch(stmt))) {
        SQLLEN indicator = 0;
        SQLGetData(stmt, 1, SQL_C_WCHAR, buffer.data(), static_cast<SQLLEN>(buffer.size() * sizeof(SQLWCHAR)), &indicator);
        if (indicator > 0) units += static_cast<unsigned long long>(indicator) / sizeof(SQLWCHAR);
    }
    SQLCloseCursor(stmt);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return units;
}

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
        _exit(0);
    }
    close(pipefd[1]);
    Sample s;
    if (read(pipefd[0], &s, sizeof s) != static_cast<ssize_t>(sizeof s)) std::exit(1);
    close(pipefd[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    s.peak_kib = usage.ru_maxrss;
    return s;
}

Sample median(std::vector<Sample> v) {
    std::sort(v.begin(), v.end(), [](const Sample& a, const Sample& b) { return a.seconds < b.seconds; });
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int chars = argc > 2 ? std::atoi(argv[2]) : 2000;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
    if (!std::getenv("ODBCSYSINI")) {
        std::fprintf(stderr, "set ODBCSYSINI to the folder of the test driver registry (<build>/odbc)\n");
        return 2;
    }
    char tmpl[] = "/tmp/tabulexa-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string cs = std::string("Driver={SQLite3};Database=") + tmpl + "/bench.db;";
    const std::string query = "SELECT v FROM big ORDER BY i";
    {
        DbManager manager(odbc::odbc_environment());
        open_connection(manager, cs);
        auto made = execute_sql_query(
            manager, "CREATE TABLE big AS WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < " +
                         std::to_string(rows) + ") SELECT i, substr(hex(randomblob(" + std::to_string((chars + 1) / 2) +
                         ")), 1, " + std::to_string(chars) + ") AS v FROM c");
        if (made.ok() || made.error().message != kNoResults) {
            std::fprintf(stderr, "could not build the table: %s\n", made.ok() ? "?" : made.error().message.c_str());
            return 1;
        }
    }
    std::vector<Sample> ours, bare;
    for (int r = 0; r < runs; ++r) {
        bare.push_back(in_child([&] { return bare_loop(cs, query); }));
        ours.push_back(in_child([&]() -> unsigned long long {
            DbManager manager(odbc::odbc_environment());
            open_connection(manager, cs);
            auto reply = execute_sql_query(manager, query);
            return reply.ok() ? reply.value().size() : 0;
        }));
    }
    const Sample o = median(ours), b = median(bare);
    std::printf("rows %d x %d chars, median of %d runs\n", rows, chars, runs);
    std::printf("bare SQLFetch/SQLGetData loop : %8.3f s  peak %7ld KiB  (%llu code units read)\n", b.seconds,
                b.peak_kib, b.bytes);
    std::printf("execute_sql_query             : %8.3f s  peak %7ld KiB  (reply %llu bytes = %.1f MiB)\n", o.seconds,
                o.peak_kib, o.bytes, static_cast<double>(o.bytes) / (1 << 20));
    std::printf("time ratio (goal <= 1.15)     : %8.3f\n", o.seconds / b.seconds);
    std::printf("peak memory / reply size      : %8.3f\n",
                static_cast<double>(o.peak_kib) * 1024.0 / static_cast<double>(std::max<unsigned long long>(o.bytes, 1)));
    std::filesystem::remove_all(tmpl);
    return 0;
}
