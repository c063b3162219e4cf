// Cold start: time from exec of the program to the main page's finished load, under the
// current X display, each run with fresh data directories. Reported, never asserted.
// Run: <build>/bench/bench_cold_start [runs]   (scripts/bench.sh gives it a private screen)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Milliseconds from fork+exec to "loaded main ..." on the ready pipe; negative on failure.
double one_start(int index) {
    std::string base = "/tmp/tabulexa-bench-" + std::to_string(getpid()) + "-" + std::to_string(index);
    for (const char* dir : {"home", "data", "config", "cache", "runtime"})
        std::filesystem::create_directories(base + "/" + dir);
    std::filesystem::permissions(base + "/runtime", std::filesystem::perms::owner_all);
    int ready[2];
    if (pipe(ready) != 0) return -1;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        setenv("HOME", (base + "/home").c_str(), 1);
        setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (base + "/cache").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (base + "/runtime").c_str(), 1);
        setenv("TABULEXA_BENCH_READY_FD", std::to_string(ready[1]).c_str(), 1);
        execl(TABULEXA_PROGRAM, TABULEXA_PROGRAM, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ready[1]);
    std::string seen;
    double elapsed = -1;
    char buffer[512];
    while (elapsed < 0) {
        pollfd p{ready[0], POLLIN, 0};
        if (poll(&p, 1, 60000) <= 0) break;
        ssize_t n = read(ready[0], buffer, sizeof buffer);
        if (n <= 0) break;
        seen.append(buffer, static_cast<std::size_t>(n));
        if (seen.find("loaded main ") != std::string::npos)
            elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    close(ready[0]);
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    std::filesystem::remove_all(base);
    return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "bench_cold_start needs an X display (run it through scripts/bench.sh)\n");
        return 2;
    }
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        double ms = one_start(i);
        if (ms < 0) {
            std::fprintf(stderr, "run %d: the main page did not finish loading\n", i + 1);
            return 1;
        }
        std::printf("run %d: %.1f ms\n", i + 1, ms);
        times.push_back(ms);
    }
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    std::printf("cold start, exec to main page loaded (%d runs): first %.1f ms, min %.1f ms, median %.1f ms, max %.1f ms\n",
                runs, times.front(), sorted.front(), sorted[sorted.size() / 2], sorted.back());
    return 0;
}
