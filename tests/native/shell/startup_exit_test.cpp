// Every start-up failure of the real program ends with status 101 and its text on stderr.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts the real program as a child process in throwaway directories and checks how it ends.
// run_program builds the child's environment, forks, and collects stderr through a pipe until it
// closes or a deadline passes; then it reaps the child and returns status and text. The tests
// switch failures on through environment variables, while the last two let the deadline pass on
// purpose and look at what the signal did.
extern char** environ;

namespace {

struct Outcome {
    // Stays -1, with no text, when the temporary directory or the pipe cannot be made.
    int status = -1;  // exit status, or -signal
    std::string err;
};

// Runs the program with the test's environment plus `extra` (an empty value removes a variable),
// in private data directories; sends `stop_signal` after `seconds`.
Outcome run_program(const std::map<std::string, std::string>& extra, int seconds = 60, int stop_signal = SIGKILL) {
    char base[] = "/tmp/tabulexa-exit-XXXXXX";
    if (!mkdtemp(base)) return {};
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        // Splits at the first equals sign only, as a value may contain more: A=b=c gives A and
        // b=c.
        auto eq = entry.find('=');
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const char* dir : {"home", "data", "config", "cache", "runtime"})
        std::filesystem::create_directories(std::string(base) + "/" + dir);
    std::filesystem::permissions(std::string(base) + "/runtime", std::filesystem::perms::owner_all);
    env["HOME"] = std::string(base) + "/home";
    env["XDG_DATA_HOME"] = std::string(base) + "/data";
    env["XDG_CONFIG_HOME"] = std::string(base) + "/config";
    env["XDG_CACHE_HOME"] = std::string(base) + "/cache";
    env["XDG_RUNTIME_DIR"] = std::string(base) + "/runtime";
    // Applied last, so a test can override or remove even the private directories set above.
    for (const auto& [k, v] : extra) {
        if (v.empty()) env.erase(k);
        else env[k] = v;
    }
    std::vector<std::string> entries;
    for (const auto& [k, v] : env) entries.push_back(k + "=" + v);
    std::vector<char*> envp;
    // These pointers reach into the strings of `entries`, so that vector must be complete by now:
    // growing it later could move the strings.
    for (auto& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);

    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipe_fds[1], 2);
        int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        close(pipe_fds[0]);
        char* argv[] = {const_cast<char*>(TABULEXA_PROGRAM), nullptr};
        execve(TABULEXA_PROGRAM, argv, envp.data());
        // Reached only when execve fails. _exit skips the exit handlers and buffered output copied
        // from the test process, and 127 cannot be mistaken for the expected 101.
        _exit(127);
    }
    // While the parent held a write end of its own, read would never report the end of the child's
    // output.
    close(pipe_fds[1]);
    Outcome outcome;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    char buffer[4096];
    for (;;) {
        pollfd p{pipe_fds[0], POLLIN, 0};
        // Returns after 200 ms even if the child stays silent, so the deadline below is checked
        // regularly.
        int ready = poll(&p, 1, 200);
        if (ready > 0) {
            ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
            if (n <= 0) break;
            outcome.err.append(buffer, static_cast<std::size_t>(n));
        }
        if (std::chrono::steady_clock::now() > deadline) {
            // Reading stops here, so text written after the signal is not collected; waitpid below
            // still waits for the child to end.
            kill(pid, stop_signal);
            break;
        }
    }
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // An exit with 101 gives 101, and death by SIGKILL gives -9, so the two kinds of ending cannot
    // be confused.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    std::filesystem::remove_all(base);
    return outcome;
}

}  // namespace

TEST(StartupExit, EveryFailurePathEndsWith101AndItsText) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> env;
        std::vector<std::string> texts;
    } cases[] = {
        {"the context thread cannot be created",
         {{"TABULEXA_TEST_FAIL_THREAD", "1"}},
         {"fatal error at src/lib:62:14: unable to create thread with 8MiB stack: ", "(os error "}},
        {"building the context fails",
         {{"TABULEXA_TEST_FAIL_CONTEXT", "1"}},
         {"the application context cannot be built\n",
          "the generated application context failed during its creation\n"}},
        {"a version text that does not parse",
         {{"TABULEXA_TEST_VERSION_TEXT", "0.8"}},
         {"fatal error at src/lib:62:14: called `Result::unwrap()` on an `Err` value",
          "the generated application context failed during its creation\n"}},
        {"a plugin fails to initialise",
         {{"TABULEXA_TEST_FAIL_PLUGIN", "1"}},
         {"fatal error at src/lib:63:10: error while running the application: plugin test-failing failed to initialize: initialisation refused\n"}},
        {"the set-up hook fails", {{"TABULEXA_TEST_FAIL_SETUP", "1"}}, {"failed to setup app: the set-up hook failed\n"}},
        {"there is no display",
         {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}},
         {"error while running the application: cannot initialise GTK: no display\n"}},
    };
    for (const auto& c : cases) {
        Outcome outcome = run_program(c.env);
        // A program that started in spite of the failure would be killed after 60 seconds and give
        // -9 here.
        EXPECT_EQ(outcome.status, 101) << c.what << "\n" << outcome.err;
        // Looks for each text anywhere in stderr, so other messages around it do not matter.
        for (const auto& text : c.texts) EXPECT_NE(outcome.err.find(text), std::string::npos) << c.what << ": " << text << "\n" << outcome.err;
    }
}

TEST(StartupExit, SeamsAreInertWhenSwitchedOff) {
    // "0" leaves a seam off: the program starts normally and is still running when killed.
    Outcome outcome = run_program({{"TABULEXA_TEST_FAIL_CONTEXT", "0"}, {"TABULEXA_TEST_FAIL_THREAD", "0"}}, 8);
    // A program that had ended by itself within the 8 seconds would show its exit status instead.
    EXPECT_EQ(outcome.status, -SIGKILL) << outcome.err;
}

TEST(StartupExit, TerminationSignalsEndTheLoopInOrder) {
    // Handled by the event loop: the process exits (128 + signal) instead of being killed.
    for (int sig : {SIGTERM, SIGINT}) {
        Outcome outcome = run_program({}, 8, sig);
        // SIGTERM gives 143 and SIGINT 130; a process killed by the signal itself would give -15
        // or -2.
        EXPECT_EQ(outcome.status, 128 + sig) << outcome.err;
    }
}
