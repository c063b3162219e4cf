// The permission check as the shell's dispatcher applies it, with the built-in table and the
// real command groups.
#include <gtest/gtest.h>

#include "core/dispatch.hpp"
#include "lib/permissions/permission_table.hpp"
#include "plugins/os.hpp"
#include "plugins/process.hpp"
#include "shell/core_commands.hpp"
#include "shell/unsupported_commands.hpp"
#include "fake_app.hpp"

namespace {

using shell::CallOrigin;
using shell::Json;

// The app with the built-in permission table as its authority.
class TableApp : public FakeApp {
public:
    TableApp() : FakeApp(tabulexa::permissions::build_permission_table().value()) {}
};

// What came back for one dispatched call: the result when `ok` is true, otherwise the error text,
// whether from the permission check, the dispatcher or a handler.
struct Answer {
    bool ok = false;
    Json value;
};

// Holds a raw pointer to the optional in `send`, which has to outlive it.
struct Sink : shell::detail::ReplySink {
    std::optional<Answer>* out;
    explicit Sink(std::optional<Answer>* o) : out(o) {}
    void deliver(bool ok, Json value) override { *out = Answer{ok, std::move(value)}; }
};

// GoogleTest builds a new fixture for each test, so the app's records and `handled_` start out
// empty.
class DispatchTest : public ::testing::Test {
protected:
    DispatchTest() {
        groups_ = {shell::app_commands(), shell::path_commands(), plugins::os_plugin(), plugins::process_plugin()};
        for (auto& g : shell::unsupported_command_groups()) groups_.push_back(std::move(g));
        // A stand-in HTTP group that reports the scope it was handed.
        shell::Plugin http;
        http.name = "http";
        // Echoes the scopes found in the invocation. `send` leaves them unset, so whatever comes
        // back was put there by the dispatcher.
        http.commands["fetch"] = [](shell::App&, const shell::Invocation& call, shell::Reply reply) {
            reply.resolve(Json{{"allow", call.allow_scopes}, {"deny", call.deny_scopes}});
        };
        groups_.push_back(std::move(http));
        handler_ = [this](shell::App&, const shell::Invocation& call, shell::Reply reply) {
            // Returning false says that the command is not this handler's, and the dispatcher then
            // answers that it was not found.
            if (call.command != "set_token") return false;
            handled_.push_back(call.window_label);
            reply.resolve(nullptr);
            return true;
        };
    }

    Answer send(const std::string& command, const std::string& label, bool local = true, Json args = Json::object()) {
        std::optional<Answer> out;
        {
            shell::Invocation call;
            call.command = command;
            call.window_label = label;
            // The window label stays the same for both origins, so a remote call that is refused
            // where the local one passes is refused for its origin alone.
            call.origin = local ? CallOrigin{CallOrigin::Kind::Local, "tabulexa://localhost/"}
                                : CallOrigin{CallOrigin::Kind::Remote, "https://help.example.com/"};
            call.payload = std::move(args);
            shell::core::dispatch(app_, groups_, handler_, std::move(call), shell::Reply(std::make_shared<Sink>(&out)));
        }
        EXPECT_TRUE(out) << command;
        return out.value_or(Answer{});
    }

    TableApp app_;
    std::vector<shell::Plugin> groups_;
    shell::InvokeHandler handler_;
    std::vector<std::string> handled_;
};

TEST_F(DispatchTest, RefusalsCarryTheAclTextAndNoHandlerRuns) {
    struct Case {
        const char* command;
        const char* label;
        bool local;
    };
    // The cases vary one thing at a time: a window without the grant that "main" has, a command
    // "main" is not granted, an unknown group, a name in the wrong case ("Version"), a remote
    // origin, and labels the table does not cover ("window-6", "popup"). An unknown group gets the
    // same text as a refused one.
    const Case refused[] = {
        {"plugin:updater|check", "window-2", true},
        {"plugin:updater|check", "knowledge-base-window", true},
        {"plugin:window|unmaximize", "main", true},
        {"plugin:window|center", "main", true},
        {"plugin:nosuch|thing", "main", true},
        {"plugin:app|Version", "main", true},
        {"plugin:app|version", "main", false},
        {"plugin:app|version", "knowledge-base-window", false},
        {"plugin:app|version", "window-6", true},
        {"plugin:process|exit", "main", false},
        {"plugin:process|restart", "popup", true},
    };
    for (const Case& c : refused) {
        auto answer = send(c.command, c.label, c.local);
        EXPECT_FALSE(answer.ok) << c.command << " " << c.label;
        EXPECT_EQ(answer.value, "Command " + std::string(c.command) + " not allowed by ACL") << c.label;
    }
    // The exit and restart handlers would have left a trace in the app, so this shows that the
    // refused calls never reached them.
    EXPECT_FALSE(app_.exit_code);
    EXPECT_EQ(app_.restarts, 0);
}

TEST_F(DispatchTest, AllowedCallsReachTheirGroups) {
    EXPECT_EQ(send("plugin:app|version", "window-3").value, "0.8.0");
    EXPECT_EQ(send("plugin:app|name", "knowledge-base-window").value, "Tabulexa");
    EXPECT_EQ(send("plugin:os|platform", "window-5").value, "linux");
    auto dir = send("plugin:path|resolve_directory", "window-1", true, {{"directory", "AppLocalData"}});
    EXPECT_TRUE(dir.ok);
    // Only the end is compared, as the directory before it depends on the runner's environment.
    EXPECT_TRUE(dir.value.get<std::string>().ends_with("/gr.velquor.tabulexa")) << dir.value;
    // This is the group's own error text and not the ACL one, so the call passed the check and
    // reached its handler.
    auto menu = send("plugin:menu|new", "main");
    EXPECT_EQ(menu.value, "plugin:menu|new is not supported on this platform");
    // Allowed for "main", with no group registered here: past the check, then not found.
    EXPECT_EQ(send("plugin:updater|check", "main").value, "Command plugin:updater|check not found");
    EXPECT_TRUE(send("plugin:process|restart", "window-4").ok);
    EXPECT_EQ(app_.restarts, 1);
}

TEST_F(DispatchTest, TheHttpClientIsHandedItsScope) {
    auto answer = send("plugin:http|fetch", "window-2");
    // Stops here on a refusal, whose value is a text without the fields read below.
    ASSERT_TRUE(answer.ok) << answer.value;
    // The list is compared whole, order included, as a JSON array of texts.
    EXPECT_EQ(answer.value["allow"], Json(std::vector<std::string>(tabulexa::permissions::HTTP_ALLOW_LIST.begin(),
                                                                  tabulexa::permissions::HTTP_ALLOW_LIST.end())));
    EXPECT_EQ(answer.value["deny"], Json::array());
}

TEST_F(DispatchTest, OwnCommandsAreNotSubjectToTheTable) {
    // These names have no "plugin:" prefix. "window-6" is refused a plugin command above, yet its
    // call reaches the handler here.
    EXPECT_TRUE(send("set_token", "window-6").ok);
    EXPECT_TRUE(send("set_token", "main").ok);
    EXPECT_EQ(handled_, (std::vector<std::string>{"window-6", "main"}));
    // The handler declines this one, so the answer is "not found" and not the ACL text.
    EXPECT_EQ(send("get_tokens", "main").value, "Command get_tokens not found");
}

}  // namespace
