// Cold start against its floor, under the current X display (scripts/bench.sh gives it a private
// screen): the program, and a minimal WebKitGTK program of ours (floor_window) showing a
// sign-in page of the same script and style weight from its own custom scheme, started
// alternately, each run with fresh data directories. Two times per start, from fork+exec:
// - page loaded: the program's own "loaded main" line (the main page's finished load);
// - page drawn: the screen first shows the frame it then keeps (within a few percent of its
//   pixels, so the sign-in page's animation and a caret do not count) for the settling time.
// Min and median of each, and of the pair ratios. Reported, never asserted.
// Run: <build>/bench/bench_cold_start [pairs]   (TABULEXA_BENCH_KEEP_FRAMES=DIR keeps each program's
//      drawn frame there as start-<program>.png)
//      <build>/bench/bench_cold_start --floor-page DIR   writes the floor's page into DIR
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "screen_watch.hpp"

namespace {

namespace fs = std::filesystem;
using bench::Clock;

constexpr auto kSettle = std::chrono::milliseconds(2000);
constexpr auto kLimit = std::chrono::seconds(60);

struct Start {
    double loaded_ms = -1;
    double drawn_ms = -1;
    std::string failure;
};

double ms_between(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The floor's page: the sign-in form drawn by a script as heavy as the program's start-up
// scripts, with the program's own stylesheet.
fs::path make_floor_page(const fs::path& dist, const fs::path& at) {
    const std::string index = read_file(dist / "index.html");
    std::size_t script_bytes = 0;
    std::string css;
    // The module named by a tag or started by an inline script's import().
    const std::regex ref(R"re((?:src=|href=|import\()"/(assets/[^"]+\.(js|css))")re");
    for (auto it = std::sregex_iterator(index.begin(), index.end(), ref); it != std::sregex_iterator(); ++it) {
        const std::string content = read_file(dist / (*it)[1].str());
        if ((*it)[2] == "js") script_bytes += content.size();
        else css += content;
    }
    if (script_bytes == 0) throw std::runtime_error("no start-up script named in " + (dist / "index.html").string());
    fs::create_directories(at);
    std::ofstream(at / "app.css") << css;
    std::ofstream(at / "index.html") << R"(<!doctype html><html lang="el"><head><meta charset="UTF-8">
<title>floor</title><link rel="stylesheet" href="/app.css"><script defer src="/app.js"></script></head>
<body><div id="app"></div></body></html>)";
    // The weight as code the engine reads but does not run, as most of a bundle is at start.
    std::string script = "'use strict';\nfunction spare() {\n  const parts = [];\n";
    for (int i = 0; script.size() < script_bytes; ++i) {
        const std::string n = std::to_string(i);
        script += "  function f" + n + "(a, b) { const c = a * " + n + " + b; return c > " + n + " ? c - " + n +
                  " : [a, b, " + n + "].join(','); }\n  parts.push(f" + n + ");\n";
    }
    script += "  return parts;\n}\n";
    script += R"(document.getElementById('app').innerHTML = `
<div style="display:flex;height:100vh;font-family:sans-serif">
 <div style="flex:1;background:#f1f5f9;display:flex;align-items:center;justify-content:center">
  <form style="background:#fff;border:1px solid #ddd;border-radius:12px;padding:24px;width:360px">
   <h2>Σύνδεση</h2><p>Εισάγετε το email και τον κωδικό σας για να συνδεθείτε στην πλατφόρμα</p>
   <label>Email *<br><input type="email" placeholder="π.χ. maria@example.gr" style="width:100%"></label><br>
   <label>Κωδικός *<br><input type="password" placeholder="********" style="width:100%"></label><br>
   <button type="button" style="width:100%;background:#1e40af;color:#fff;padding:8px">Είσοδος</button>
   <hr><p style="text-align:center">Δεν έχετε λογαριασμό?</p><button type="button">Εγγραφή</button>
  </form>
 </div>
 <div style="flex:1;display:flex;flex-direction:column;align-items:center;justify-content:center">
  <h1 style="font-size:96px;margin:0">Tabulexa</h1><p style="font-size:24px">Η λογιστική με Ανάλυση</p>
 </div>
</div>`;
performance.mark('floor:drawn');
)";
    std::ofstream(at / "app.js") << script;
    return at;
}

// Ends the program's process group: the program (unless it already ended and was reaped) and
// any helper still in its group.
void end_group(pid_t pid, bool reaped) {
    kill(-pid, SIGTERM);
    for (int i = 0; i < 50 && !reaped; ++i) {
        reaped = waitpid(pid, nullptr, WNOHANG) == pid;
        if (!reaped) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(-pid, SIGKILL);
    if (!reaped) waitpid(pid, nullptr, 0);
}

Start one_start(bench::ScreenWatch& screen, const std::vector<std::string>& command, const std::string& base) {
    for (const char* dir : {"home", "data", "config", "cache", "runtime"}) fs::create_directories(base + "/" + dir);
    fs::permissions(base + "/runtime", fs::perms::owner_all);
    Start result;
    int ready[2];
    if (pipe(ready) != 0) return {-1, -1, "pipe failed"};
    screen.reset();
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        close(ready[0]);
        setenv("HOME", (base + "/home").c_str(), 1);
        setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (base + "/cache").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (base + "/runtime").c_str(), 1);
        setenv("TABULEXA_BENCH_READY_FD", std::to_string(ready[1]).c_str(), 1);
        std::vector<char*> argv;
        for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    setpgid(pid, pid);
    close(ready[1]);
    std::string seen;
    bool pipe_open = true, reaped = false;
    while (true) {
        const auto now = Clock::now();
        if (result.loaded_ms >= 0 && screen.frame_is_page() && screen.frame_since() > start &&
            now - screen.frame_since() >= kSettle) {
            result.drawn_ms = ms_between(start, screen.frame_since());
            if (const char* keep = std::getenv("TABULEXA_BENCH_KEEP_FRAMES"))  // e.g. test-artifacts/bench
                screen.save(std::string(keep) + "/start-" + fs::path(command[0]).filename().string() + ".png");
            break;
        }
        if (now - start > kLimit) {
            result.failure = result.loaded_ms < 0 ? "no finished page load within 60 s" : "the screen did not settle within 60 s";
            break;
        }
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            result.failure = "the program ended during its start";
            reaped = true;
            break;
        }
        pollfd fds[2] = {{screen.fd(), POLLIN, 0}, {pipe_open ? ready[0] : -1, POLLIN, 0}};
        poll(fds, 2, 50);
        if (pipe_open && (fds[1].revents & (POLLIN | POLLHUP))) {
            char buffer[512];
            const ssize_t n = read(ready[0], buffer, sizeof buffer);
            if (n <= 0) pipe_open = false;
            else seen.append(buffer, static_cast<std::size_t>(n));
            if (result.loaded_ms < 0 && seen.find("loaded main ") != std::string::npos)
                result.loaded_ms = ms_between(start, Clock::now());
        }
        screen.pump();
    }
    close(ready[0]);
    end_group(pid, reaped);
    fs::remove_all(base);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the window gone from the screen
    screen.pump();
    return result;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void row(const char* name, const std::vector<double>& v, const char* unit) {
    const bool ratio = unit[0] == 'x';
    std::printf("  %-44s %9.*f %9.*f %s\n", name, ratio ? 2 : 0, *std::min_element(v.begin(), v.end()), ratio ? 2 : 0,
                median(v), unit);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "--floor-page") {  // for the page-side start benchmark
        try {
            make_floor_page(TABULEXA_FRONTEND_DIST, argv[2]);
            return 0;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bench_cold_start: %s\n", e.what());
            return 1;
        }
    }
    const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "bench_cold_start needs an X display (run it through scripts/bench.sh)\n");
        return 2;
    }
    // The screens of the end-to-end tests paint on the CPU (Xvfb has only software GL); so do these.
    for (const char* name : {"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "WEBKIT_DISABLE_COMPOSITING_MODE", "WEBKIT_DISABLE_DMABUF_RENDERER"})
        setenv(name, "1", 0);
    const std::string base = "/tmp/tabulexa-bench-start-" + std::to_string(getpid());
    try {
        bench::ScreenWatch screen;
        const fs::path page = make_floor_page(TABULEXA_FRONTEND_DIST, base + "/floor-page");
        const std::vector<std::string> program = {TABULEXA_PROGRAM}, floor = {TABULEXA_FLOOR, page.string()};
        auto run = [&](bool is_program, int index) {
            Start s = one_start(screen, is_program ? program : floor, base + "/run-" + std::to_string(index));
            if (!s.failure.empty())
                throw std::runtime_error(std::string(is_program ? "the program" : "the floor program") + ": " + s.failure);
            return s;
        };
        // One start of each first, not counted: the first start reads the libraries from disk.
        const Start first_program = run(true, 0), first_floor = run(false, 1);
        std::printf("first starts (not counted): program loaded %.0f / drawn %.0f ms, floor loaded %.0f / drawn %.0f ms\n",
                    first_program.loaded_ms, first_program.drawn_ms, first_floor.loaded_ms, first_floor.drawn_ms);
        std::vector<double> p_loaded, p_drawn, f_loaded, f_drawn, r_loaded, r_drawn;
        for (int p = 0; p < pairs; ++p) {
            Start ours, theirs;
            if (p % 2 == 0) {
                ours = run(true, 2 * p + 2);
                theirs = run(false, 2 * p + 3);
            } else {
                theirs = run(false, 2 * p + 2);
                ours = run(true, 2 * p + 3);
            }
            std::printf("pair %d: program loaded %.0f / drawn %.0f ms, floor loaded %.0f / drawn %.0f ms\n", p + 1,
                        ours.loaded_ms, ours.drawn_ms, theirs.loaded_ms, theirs.drawn_ms);
            std::fflush(stdout);
            p_loaded.push_back(ours.loaded_ms);
            p_drawn.push_back(ours.drawn_ms);
            f_loaded.push_back(theirs.loaded_ms);
            f_drawn.push_back(theirs.drawn_ms);
            r_loaded.push_back(ours.loaded_ms / theirs.loaded_ms);
            r_drawn.push_back(ours.drawn_ms / theirs.drawn_ms);
        }
        std::printf("cold start, fork+exec to the page, %d alternating pairs              min    median\n", pairs);
        row("program: main page loaded", p_loaded, "ms");
        row("floor:   page loaded", f_loaded, "ms");
        row("ratio program / floor, loaded (per pair)", r_loaded, "x");
        row("program: sign-in page drawn", p_drawn, "ms");
        row("floor:   sign-in page drawn", f_drawn, "ms");
        row("ratio program / floor, drawn (per pair)", r_drawn, "x");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_cold_start: %s\n", e.what());
        fs::remove_all(base);
        return 1;
    }
    fs::remove_all(base);
    return 0;
}
