// The private PostgreSQL server of tests/support/pg.sh, for native tests and benchmarks.
// Needs TABULEXA_PG_SH, the script's path.
#pragma once

#include <cstdio>
#include <map>
#include <sstream>
#include <string>

namespace test_support {

// Runs a shell command; its standard output.
inline std::string run_command(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

class PgServer {
public:
    // Starts a server; `started()` says whether it did.
    void start() {
        std::istringstream lines(run_command(std::string("bash ") + TABULEXA_PG_SH + " start"));
        for (std::string line; std::getline(lines, line);) {
            const auto eq = line.find('=');
            if (eq != std::string::npos) vars_[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    void stop() {
        if (!dir().empty()) run_command(std::string("bash ") + TABULEXA_PG_SH + " stop " + dir());
    }
    bool started() const { return !port().empty(); }
    std::string port() const { return var("PGPORT"); }
    std::string dir() const { return var("PG_DIR"); }

    // Runs SQL as the server's superuser, outside ODBC; the output without the trailing line feed.
    std::string superuser_sql(const std::string& sql) const {
        std::string quoted;
        for (char c : sql) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        std::string out = run_command(std::string("bash ") + TABULEXA_PG_SH + " psql " + dir() + " -c '" + quoted + "'");
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }

    // psqlODBC's connection string for the test database.
    std::string connection_string(const std::string& password = "tabulexa", const std::string& port = "",
                                  const std::string& database = "tabulexa") const {
        return "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=" + (port.empty() ? this->port() : port) +
               ";Database=" + database + ";Uid=tabulexa;Pwd=" + password + ";";
    }

private:
    std::string var(const std::string& key) const {
        auto it = vars_.find(key);
        return it == vars_.end() ? std::string() : it->second;
    }
    std::map<std::string, std::string> vars_;
};

}  // namespace test_support
