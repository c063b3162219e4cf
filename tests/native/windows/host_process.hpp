// Runs the test host (or any program) as a child process and talks to it over pipes.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace wintest {

using Json = nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Runs a shell command line and returns its standard output.
inline std::string sh(const std::string& cmd) {
    // A failed popen gives the same empty string as a command that prints nothing, so the caller
    // can't tell the two apart.
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

// Requests go to the child's stdin as "id TAB label TAB body" lines. Its stdout brings back RESULT
// lines, matched to requests by id, and REPORT lines, kept in order of arrival. Nothing reads in
// the background: output is taken in only while a waiting call runs drain().
class Process {
public:
    Process(const std::string& program, const std::map<std::string, std::string>& env) {
        int in[2], out[2];
        // O_CLOEXEC keeps the raw pipe ends out of the new program, while the dup2 copies on stdin
        // and stdout survive exec. Without it the child would hold the write end of its own stdin
        // and never see end of file there.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
            ::execl(program.c_str(), program.c_str(), "--from-test", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        in_ = in[1];
        out_ = out[0];
    }
    // Closing the pipes first gives the child end of file on stdin. SIGTERM follows, then up to 50
    // polls 20 ms apart, about one second, before SIGKILL and a blocking wait that reaps it.
    ~Process() {
        if (in_ >= 0) ::close(in_);
        if (out_ >= 0) ::close(out_);
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGTERM);
            for (int i = 0; i < 50 && !poll_exit(); ++i) std::this_thread::sleep_for(20ms);
            if (!status_) {
                ::kill(pid_, SIGKILL);
                int st = 0;
                ::waitpid(pid_, &st, 0);
            }
        }
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Exit status once the process has ended; nullopt while it runs.
    std::optional<int> poll_exit() {
        // waitpid hands over a status only once, so the first result is kept. Exit code 3 gives 3,
        // death by SIGTERM (15) gives 128 + 15 = 143, and 127 is also what a failed exec leaves.
        if (status_) return status_;
        int st = 0;
        if (::waitpid(pid_, &st, WNOHANG) == pid_) status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return status_;
    }
    std::optional<int> wait_exit(std::chrono::milliseconds limit) {
        auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            // Reading while waiting keeps the pipe from filling up, which would block a child in
            // mid-write and stop it from ever ending.
            drain(50);
            if (poll_exit()) return status_;
        }
        return std::nullopt;
    }

    // Runs a JS function body in the page of window `label`; the value it returns.
    Json eval(const std::string& label, const std::string& body, std::chrono::milliseconds limit = 20s) {
        auto r = request(label, body, limit);
        if (!r.first) throw std::runtime_error("script in " + label + " failed: " + r.second.dump());
        return r.second;
    }
    // {ok, value}: for scripts that are expected to throw.
    std::pair<bool, Json> request(const std::string& label, const std::string& body,
                                  std::chrono::milliseconds limit = 20s) {
        // Each request has its own id, so an answer that comes after its request timed out is
        // never taken for that of a later one.
        std::string id = std::to_string(next_id_++);
        std::string line = id + "\t" + label + "\t" + body + "\n";
        // A line feed ends a request, so those inside the body become spaces and only the last one
        // stays. A // comment in a script of several lines would therefore swallow all that
        // follows it.
        for (auto& c : line)
            if (c == '\n' && &c != &line.back()) c = ' ';
        if (::write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            throw std::runtime_error("host is gone");
        auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            if (auto it = results_.find(id); it != results_.end()) {
                auto r = it->second;
                results_.erase(it);
                return r;
            }
            // The exit check comes only after a read that brought nothing, so output already
            // waiting in the pipe is parsed before an ended host is given up.
            if (!drain(50) && poll_exit()) throw std::runtime_error("host exited");
        }
        throw std::runtime_error("no answer from " + label + " to: " + body);
    }
    Json state(const std::string& label) { return eval(label, "@state"); }

    // Polls `body` (a JS expression body returning a boolean) until it is true.
    bool wait_true(const std::string& label, const std::string& body, std::chrono::milliseconds limit = 15s) {
        auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            try {
                // Only a JSON true counts, not 1 or a text. A script that throws gives ok = false
                // and is tried again. One try may take 5 s, so the call can run past `limit` by
                // about that much.
                if (request(label, body, 5s) == std::pair<bool, Json>{true, Json(true)}) return true;
            } catch (const std::exception&) {
                // A timeout is retried as long as the host lives; once it has ended, waiting is
                // pointless.
                if (poll_exit()) return false;
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    // Polls the native state until `pred` holds.
    template <class Pred>
    bool wait_state(const std::string& label, Pred pred, std::chrono::milliseconds limit = 15s) {
        auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            // Unlike in wait_true, a failed or unanswered state request throws through to the
            // caller.
            if (pred(state(label))) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    // The list behind this reference grows whenever a later call reads the pipe, which can
    // invalidate iterators into it.
    const std::vector<std::pair<std::string, Json>>& reports() const { return reports_; }
    pid_t pid() const { return pid_; }

private:
    // Reads what is there (waiting up to `ms`); false when nothing came.
    bool drain(int ms) {
        if (out_ < 0) return false;
        pollfd p{out_, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return false;
        char buf[65536];
        ssize_t n = ::read(out_, buf, sizeof buf);
        // End of file or a read error closes the pipe for good; from then on -1 makes every drain
        // return false at once.
        if (n <= 0) {
            ::close(out_);
            out_ = -1;
            return false;
        }
        // A read may end in mid-line, so the rest stays in buffer_ until its line feed arrives.
        buffer_.append(buf, static_cast<size_t>(n));
        size_t nl;
        while ((nl = buffer_.find('\n')) != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            std::vector<std::string> f;
            size_t s = 0, t;
            // Splitting stops after three tabs, so the fourth field keeps any tabs of its own.
            while (f.size() < 3 && (t = line.find('\t', s)) != std::string::npos) {
                f.push_back(line.substr(s, t - s));
                s = t + 1;
            }
            f.push_back(line.substr(s));
            // Malformed JSON becomes a discarded value instead of throwing. For REPORT the JSON is
            // cut from the whole line: the name starts at index 7, so in "REPORT TAB main TAB [1]"
            // the search finds the tab at 11 and the JSON starts at 12.
            if (f.size() == 4 && f[0] == "RESULT")
                results_[f[1]] = {f[2] == "ok", Json::parse(f[3], nullptr, false)};
            else if (f.size() >= 3 && f[0] == "REPORT")
                reports_.push_back({f[1], Json::parse(line.substr(line.find('\t', 7) + 1), nullptr, false)});
        }
        return true;
    }

    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    // Empty until the child has been reaped; once set, the destructor sends no more signals to
    // that pid.
    std::optional<int> status_;
    std::string buffer_;
    std::map<std::string, std::pair<bool, Json>> results_;
    std::vector<std::pair<std::string, Json>> reports_;
    int next_id_ = 1;
};

}  // namespace wintest
