// The native call alone of the page-road benchmark: execute_sql_query in this process, without a
// web view. Driven on standard input: each line is a query; answers "<ms> <bytes>" per line.
//   native_reply <connection string>      (needs ODBCSYSINI with the test registry)
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

#include "database/manager/db_manager.hpp"

using namespace tabulexa;

using namespace tabulexa::db;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: native_reply <connection string>\n");
        return 2;
    }
    DbManager manager(odbc::odbc_environment());
    open_connection(manager, argv[1]);
    std::string query;
    while (std::getline(std::cin, query)) {
        const auto start = std::chrono::steady_clock::now();
        auto reply = execute_sql_query(manager, query);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (!reply) std::printf("error %s\n", reply.error().message.c_str());
        else std::printf("%.1f %zu\n", ms, reply.value().size());
        std::fflush(stdout);
    }
    return 0;
}
