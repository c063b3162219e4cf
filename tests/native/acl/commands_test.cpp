// The app, path, os and process command groups, called through their handlers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "plugins/os.hpp"
#include "plugins/process.hpp"
#include "lib/permissions/permission_table.hpp"
#include "shell/core_commands.hpp"
#include "shell/unsupported_commands.hpp"
#include "fake_app.hpp"

namespace {

using shell::Json;

// The answer of one command: `value` is the result when `ok` is true and the error text otherwise.
// The default one stands for a command that never answered.
struct Outcome {
    bool ok = false;
    Json value;
};

// Writes through a raw pointer into an optional that the caller owns, so the optional must outlive
// the sink. It stays empty until an answer is delivered, which is how `call` tells silence from a
// refusal.
struct CaptureSink : shell::detail::ReplySink {
    std::optional<Outcome>* out;
    explicit CaptureSink(std::optional<Outcome>* o) : out(o) {}
    void deliver(bool ok, Json value) override { *out = Outcome{ok, std::move(value)}; }
};

// Calls one command of a group and returns its one answer.
Outcome call(const shell::Plugin& group, FakeApp& app, const std::string& command, Json args = Json::object()) {
    // Declared outside the block so that it outlives the invocation and the reply made there, and
    // is read only after both have gone out of scope.
    std::optional<Outcome> out;
    {
        auto it = group.commands.find(command);
        // ADD_FAILURE records the failure but does not leave the function, so the iterator is
        // tested again before it is used. A misspelt command therefore reports twice: here, and
        // below for giving no answer.
        if (it == group.commands.end()) ADD_FAILURE() << "no command " << group.name << "|" << command;
        shell::Invocation inv;
        inv.command = "plugin:" + group.name + "|" + command;
        // The handler is called directly, with no permission check in between, so the label and
        // origin are fixed values that only fill the invocation.
        inv.window_label = "main";
        inv.origin = {shell::CallOrigin::Kind::Local, "tabulexa://localhost/"};
        inv.payload = std::move(args);
        if (it != group.commands.end()) it->second(app, inv, shell::Reply(std::make_shared<CaptureSink>(&out)));
    }
    EXPECT_TRUE(out.has_value()) << command << " gave no answer";
    return out.value_or(Outcome{});
}

// Sets environment variables for one test and restores them afterwards.
class EnvGuard {
public:
    // Saves the present value before changing it, as a copy, since the pointer from getenv may not
    // survive the setenv. A nullopt value removes the variable, which is not the same as setting
    // it to an empty text.
    void set(const char* name, const std::optional<std::string>& value) {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }
    ~EnvGuard() {
        // Restores in reverse, so that a name set twice ends at its first value: with HOME at A,
        // then set to B and C, the saved values are A and B, and undoing B before A leaves A.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1);
            else unsetenv(it->first.c_str());
        }
    }

private:
    // One entry for each call of `set`, in call order. A nullopt marks a variable that did not
    // exist and must be removed again.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(AppCommandsTest, AnswerTheApplicationsIdentity) {
    FakeApp app;
    auto group = shell::app_commands();
    EXPECT_EQ(group.name, "app");
    EXPECT_EQ(call(group, app, "version").value, "0.8.0");
    EXPECT_EQ(call(group, app, "name").value, "Tabulexa");
    EXPECT_EQ(call(group, app, "identifier").value, "gr.velquor.tabulexa");
    auto shell_version = call(group, app, "shell_version");
    EXPECT_TRUE(shell_version.ok);
    // The type is tested first because reading a value of another type as a text would throw.
    EXPECT_TRUE(shell_version.value.is_string() && !shell_version.value.get<std::string>().empty());
}

TEST(PathCommandsTest, PathOperations) {
    FakeApp app;
    auto group = shell::path_commands();
    struct Case {
        const char* command;
        Json args;
        Json expected;
    };
    // These cases compare text only, so the paths need not exist. An absolute piece is treated
    // differently by two commands: `join` of "a/", "/b", "", "c/../d" keeps going and gives
    // "a/b/d", while `resolve` of "/a", "/b", "c" starts again at "/b" and gives "/b/c".
    // `normalize` keeps a closing slash and `resolve` drops it. An extension equal to the whole
    // name is not cut off, so ".pdf" stays ".pdf".
    const std::vector<Case> cases = {
        {"join", {{"paths", {"/home/u/.local/share/gr.velquor.tabulexa", "store.bin"}}},
         "/home/u/.local/share/gr.velquor.tabulexa/store.bin"},
        {"join", {{"paths", {"a/", "/b", "", "c/../d"}}}, "a/b/d"},
        {"join", {{"paths", Json::array()}}, "."},
        {"join", {{"paths", {"a", "../.."}}}, ".."},
        {"normalize", {{"path", "/a//b/./c/../d/"}}, "/a/b/d/"},
        {"normalize", {{"path", "/../x"}}, "/x"},
        {"normalize", {{"path", ""}}, "."},
        {"normalize", {{"path", "./"}}, "./"},
        {"dirname", {{"path", "/a/b/c.txt"}}, "/a/b"},
        {"dirname", {{"path", "/a/b/"}}, "/a"},
        {"dirname", {{"path", "/a"}}, "/"},
        {"dirname", {{"path", "file"}}, "."},
        {"dirname", {{"path", "/"}}, "/"},
        {"basename", {{"path", "/a/b/report.pdf"}}, "report.pdf"},
        {"basename", {{"path", "/a/b/report.pdf"}, {"ext", ".pdf"}}, "report"},
        {"basename", {{"path", "/a/b/"}}, "b"},
        {"basename", {{"path", ".pdf"}, {"ext", ".pdf"}}, ".pdf"},
        {"extname", {{"path", "/a/b/report.tar.gz"}}, ".gz"},
        {"extname", {{"path", "/a/.bashrc"}}, ""},
        {"extname", {{"path", "/a.b/c"}}, ""},
        {"extname", {{"path", "name."}}, "."},
        {"is_absolute", {{"path", "/etc"}}, true},
        {"is_absolute", {{"path", "etc"}}, false},
        {"is_absolute", {{"path", ""}}, false},
        {"resolve", {{"paths", {"/a/b", "../c", "d/"}}}, "/a/c/d"},
        {"resolve", {{"paths", {"/a", "/b", "c"}}}, "/b/c"},
    };
    for (const Case& c : cases) {
        auto out = call(group, app, c.command, c.args);
        EXPECT_TRUE(out.ok) << c.command << " " << c.args.dump() << ": " << out.value.dump();
        EXPECT_EQ(out.value, c.expected) << c.command << " " << c.args.dump();
    }
    // With no absolute piece `resolve` starts from the working directory, which depends on where
    // the tests run, so the expected path is built here.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(call(group, app, "resolve", {{"paths", {"x"}}}).value, std::string(cwd) + "/x");
}

TEST(PathCommandsTest, BadArgumentsAreRejectedClearly) {
    FakeApp app;
    auto group = shell::path_commands();
    struct Case {
        const char* command;
        Json args;
        const char* error;
    };
    // The error texts are compared whole, so a change of wording in the handlers must be made here
    // too. One wrong element refuses the whole list, and directory names are case-sensitive:
    // "applocaldata" is unknown though "AppLocalData" resolves.
    const std::vector<Case> cases = {
        {"join", Json::object(), "invalid args `paths` for command `join`: missing argument"},
        {"join", {{"paths", "a/b"}}, "invalid args `paths` for command `join`: expected a list of texts"},
        {"join", {{"paths", {"a", 3}}}, "invalid args `paths` for command `join`: expected a list of texts"},
        {"normalize", {{"path", 7}}, "invalid args `path` for command `normalize`: expected a text"},
        {"dirname", Json::object(), "invalid args `path` for command `dirname`: missing argument"},
        {"basename", {{"path", "a"}, {"ext", true}}, "invalid args `ext` for command `basename`: expected a text"},
        {"resolve_directory", Json::object(), "invalid args `directory` for command `resolve_directory`: missing argument"},
        {"resolve_directory", {{"directory", "Nowhere"}}, "unknown base directory: Nowhere"},
        {"resolve_directory", {{"directory", "applocaldata"}}, "unknown base directory: applocaldata"},
    };
    for (const Case& c : cases) {
        auto out = call(group, app, c.command, c.args);
        EXPECT_FALSE(out.ok) << c.command << " " << c.args.dump();
        EXPECT_EQ(out.value, c.error) << c.command << " " << c.args.dump();
    }
}

TEST(PathCommandsTest, BaseDirectoriesFollowTheXdgRules) {
    // The process id keeps test runs at the same time apart. The path is taken before TMPDIR is
    // changed below, so the cleanup at the end still finds the same directory.
    const auto tmp = std::filesystem::temp_directory_path() / ("acl-path-" + std::to_string(getpid()));
    std::filesystem::create_directories(tmp / "cfg");
    {
        // The block closes the stream, so the file is fully written before a command reads it. It
        // names one directory under $HOME, one absolute path and no pictures directory, one case
        // for each check further down.
        std::ofstream dirs(tmp / "cfg" / "user-dirs.dirs");
        dirs << "# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/Λήψεις\"\nXDG_DOCUMENTS_DIR=\"/srv/docs\"\n";
    }
    FakeApp app;
    auto group = shell::path_commands();
    // Returns the whole outcome, so that refusals can be checked too. The "path" argument is left
    // out altogether when no `sub` is given.
    auto resolve = [&](const char* kind, std::optional<std::string> sub = std::nullopt) {
        Json args = {{"directory", kind}};
        if (sub) args["path"] = *sub;
        return call(group, app, "resolve_directory", args);
    };
    {
        // First the defaults: with the XDG variables unset or unusable, the directories come from
        // HOME. The guard ends with its block, so the next block starts from the runner's own
        // environment.
        EnvGuard env;
        env.set("HOME", "/home/anna");
        env.set("XDG_DATA_HOME", std::nullopt);
        env.set("XDG_CONFIG_HOME", std::nullopt);
        env.set("XDG_CACHE_HOME", "relative/cache");  // not absolute: ignored
        env.set("XDG_RUNTIME_DIR", std::nullopt);
        EXPECT_EQ(resolve("AppLocalData").value, "/home/anna/.local/share/gr.velquor.tabulexa");
        EXPECT_EQ(resolve("AppData").value, "/home/anna/.local/share/gr.velquor.tabulexa");
        EXPECT_EQ(resolve("AppConfig").value, "/home/anna/.config/gr.velquor.tabulexa");
        EXPECT_EQ(resolve("AppCache").value, "/home/anna/.cache/gr.velquor.tabulexa");
        EXPECT_EQ(resolve("Home").value, "/home/anna");
        EXPECT_EQ(resolve("Download").value, "/home/anna/Downloads");
        // The runtime directory has no default under HOME, so an unset variable is an error.
        auto runtime = resolve("Runtime");
        EXPECT_FALSE(runtime.ok);
        EXPECT_EQ(runtime.value, "the runtime directory is not set (XDG_RUNTIME_DIR)");
    }
    {
        EnvGuard env;
        env.set("HOME", "/home/anna");
        // The closing slash must not survive: `Data` gives "/data/anna", and the identifier is
        // added after a single slash.
        env.set("XDG_DATA_HOME", "/data/anna/");
        env.set("XDG_CONFIG_HOME", (tmp / "cfg").string());
        env.set("XDG_RUNTIME_DIR", "/run/user/1000");
        env.set("TMPDIR", "/var/tmp");
        EXPECT_EQ(resolve("AppLocalData").value, "/data/anna/gr.velquor.tabulexa");
        EXPECT_EQ(resolve("AppLocalData", "store.bin").value, "/data/anna/gr.velquor.tabulexa/store.bin");
        EXPECT_EQ(resolve("Data").value, "/data/anna");
        // $HOME in the file is expanded with the value set above, an absolute entry is taken as it
        // stands, and a directory the file does not name falls back to its default under HOME.
        EXPECT_EQ(resolve("Download").value, "/home/anna/Λήψεις");
        EXPECT_EQ(resolve("Document").value, "/srv/docs");
        EXPECT_EQ(resolve("Picture").value, "/home/anna/Pictures");
        EXPECT_EQ(resolve("Runtime").value, "/run/user/1000");
        EXPECT_EQ(resolve("Temp").value, "/var/tmp");
        // The path depends on where the test program was built, so only its existence is checked.
        auto exe = resolve("Executable");
        EXPECT_TRUE(exe.ok);
        EXPECT_TRUE(std::filesystem::exists(exe.value.get<std::string>()));
    }
    std::filesystem::remove_all(tmp);
}

TEST(OsPluginTest, DescribesThisSystem) {
    FakeApp app;
    auto group = plugins::os_plugin();
    EXPECT_EQ(group.name, "os");
    // All eight are called below; a ninth fails here until the count is raised, which is the
    // moment to add a check for it.
    EXPECT_EQ(group.commands.size(), 8u);
    EXPECT_EQ(call(group, app, "platform").value, "linux");
    EXPECT_EQ(call(group, app, "os_type").value, "linux");
    EXPECT_EQ(call(group, app, "family").value, "unix");
    EXPECT_EQ(call(group, app, "exe_extension").value, "");
    // The array is zeroed and one byte is held back, so the name ends in a NUL even if gethostname
    // cuts it short.
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    EXPECT_EQ(call(group, app, "hostname").value, host);
    auto arch = call(group, app, "arch").value.get<std::string>();
    EXPECT_FALSE(arch.empty());
    EXPECT_FALSE(call(group, app, "version").value.get<std::string>().empty());

    struct Case {
        std::optional<std::string> lc_all, lang;
        Json expected;
    };
    // LC_ALL wins over LANG. The encoding and modifier are cut and the underscore becomes a
    // hyphen: "en_US.UTF-8@euro" gives "en-US". "C", "POSIX" and no setting at all give null.
    const Case locales[] = {
        {std::nullopt, "el_GR.UTF-8", "el-GR"},
        {"en_US.UTF-8@euro", "el_GR.UTF-8", "en-US"},
        {std::nullopt, "C", nullptr},
        {std::nullopt, "POSIX", nullptr},
        {std::nullopt, std::nullopt, nullptr},
        {std::nullopt, "de", "de"},
    };
    for (const Case& c : locales) {
        EnvGuard env;
        env.set("LC_ALL", c.lc_all);
        // Cleared so that a value from the runner's environment cannot decide the result.
        env.set("LC_MESSAGES", std::nullopt);
        env.set("LANG", c.lang);
        EXPECT_EQ(call(group, app, "locale").value, c.expected) << c.lang.value_or("-");
    }
}

TEST(ProcessPluginTest, ExitAndRestartGoThroughTheApplication) {
    auto group = plugins::process_plugin();
    EXPECT_EQ(group.name, "process");
    {
        // FakeApp records the exit code in place of ending the process. Each case takes a new one,
        // so nothing recorded carries over; without a `code` the exit code is 0.
        FakeApp app;
        EXPECT_TRUE(call(group, app, "exit").ok);
        EXPECT_EQ(app.exit_code, 0);
    }
    {
        FakeApp app;
        auto out = call(group, app, "exit", {{"code", 3}});
        EXPECT_TRUE(out.ok);
        EXPECT_EQ(app.exit_code, 3);
    }
    // A text, one past each end of the range, a fraction and a list. The unset exit code shows
    // that the argument is refused before the application is asked to exit.
    for (const Json& bad : {Json("soon"), Json(256), Json(-1), Json(1.5), Json::array()}) {
        FakeApp app;
        auto out = call(group, app, "exit", {{"code", bad}});
        EXPECT_FALSE(out.ok) << bad;
        EXPECT_EQ(out.value, "invalid args `code` for command `exit`: expected a whole number from 0 to 255");
        EXPECT_FALSE(app.exit_code.has_value()) << bad;
    }
    {
        FakeApp app;
        EXPECT_TRUE(call(group, app, "exit", {{"code", 255}}).ok);
        EXPECT_EQ(app.exit_code, 255);
    }
    {
        FakeApp app;
        auto out = call(group, app, "restart");
        EXPECT_TRUE(out.ok);
        EXPECT_EQ(app.restarts, 1);
        EXPECT_FALSE(app.exit_code.has_value());
    }
}

// Every allowed key without a meaning here has a handler that says so.
TEST(UnsupportedCommandsTest, AnswerEveryAllowedKeyOfTheirGroups) {
    FakeApp app;
    auto groups = shell::unsupported_command_groups();
    std::map<std::string, const shell::Plugin*> by_name;
    // The pointers go into `groups`, which must not change while the map is in use.
    for (const auto& g : groups) by_name[g.name] = &g;
    std::size_t answered = 0;
    const auto table = tabulexa::permissions::build_command_permissions().value();
    for (const auto& [key, records] : table.allowed) {
        // "plugin:" is seven characters long: in "plugin:menu|new" the bar is at 11, so the group
        // is the 4 characters from 7, "menu", and the command is "new".
        const std::string group = key.substr(7, key.find('|') - 7), command = key.substr(key.find('|') + 1);
        // The table also allows commands of groups that do have a meaning here; those are skipped.
        if (!by_name.count(group)) continue;
        auto out = call(*by_name[group], app, command);
        EXPECT_FALSE(out.ok) << key;
        EXPECT_EQ(out.value, key + " is not supported on this platform");
        ++answered;
    }
    // 39 keys in all. Because other groups are skipped silently, a group dropped from the list
    // would pass the loop unnoticed without this count.
    EXPECT_EQ(answered, 5u + 22u + 1u + 11u);
    for (const auto& g : groups) {
        EXPECT_TRUE(g.name == "image" || g.name == "menu" || g.name == "resources" || g.name == "tray") << g.name;
    }
}

}  // namespace
