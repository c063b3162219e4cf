// run(): the builder with its plugins in their fixed order, the context thread, the shell.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <pthread.h>
#include <unistd.h>

#include "lib/dispatch/invoke_handler.hpp"
#include "lib/dispatch/setup_app.hpp"
#include "lib/single_instance/on_second_instance.hpp"
#include "lib/startup/context_source.hpp"
#include "lib/startup/startup.hpp"
#include "plugins/downloads.hpp"
#include "plugins/http.hpp"
#include "plugins/os.hpp"
#include "plugins/process.hpp"
#include "plugins/single_instance.hpp"
#include "plugins/store.hpp"
#include "plugins/updater.hpp"
#include "shell/app.hpp"
#include "shell/unsupported_commands.hpp"

namespace tabulexa::startup {

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;
// The source places the two fatal reports of run() name.
constexpr std::string_view kThreadFailurePlace = "src/lib:62:14";
constexpr std::string_view kRunFailurePlace = "src/lib:63:10";

#ifdef TABULEXA_TESTING
// Test seams, honoured only in test builds.
bool seam(const char* name) {
    const char* value = std::getenv(name);
    return value && *value && std::strcmp(value, "0") != 0;
}
#endif

struct ContextSlot {
    std::optional<shell::Context> context;
    bool failed = false;
};

tabulexa::Result<shell::Context> context_or_seam() {
#ifdef TABULEXA_TESTING
    if (seam("TABULEXA_TEST_FAIL_CONTEXT"))
        return tabulexa::fail("fatal error in the context thread: the application context cannot be built");
#endif
    return make_context();
}

void* build_context(void* data) {
    auto* slot = static_cast<ContextSlot*>(data);
    pthread_setname_np(pthread_self(), "gen-app-context");
    // The thread's edge: what a library throws (std::bad_alloc, ...) ends the build here.
    try {
        auto made = context_or_seam();
        if (made) {
            slot->context = std::move(made).value();
        } else {
            std::fprintf(stderr, "%s\n", made.error().message.c_str());
            slot->failed = true;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fatal error in the context thread: %s\n", e.what());
        slot->failed = true;
    } catch (...) {
        std::fprintf(stderr, "fatal error in the context thread\n");
        slot->failed = true;
    }
    return nullptr;
}

// The plugins in their fixed order. The first, the single-instance facility, hands a second
// start over and ends it.
void add_plugins(shell::Builder& builder) {
    builder.plugin(plugins::single_instance_plugin(single_instance::on_second_instance));
    builder.plugin(plugins::os_plugin());
    builder.plugin(plugins::http_plugin());
    builder.plugin(plugins::store_plugin());
    builder.plugin(plugins::updater_plugin());
    builder.plugin(plugins::process_plugin());
    // Allowed command groups without a meaning here (menus, tray, images, resources): each
    // command answers that it is not supported on this platform.
    for (auto& group : shell::unsupported_command_groups()) builder.plugin(std::move(group));
    // Platform hooks without commands: page downloads, window.print(), outside links.
    builder.plugin(plugins::downloads_plugin());
}

#ifdef TABULEXA_TESTING
// What test runs ask for through the environment: automation, the cold-start benchmark's ready
// lines, and failures of the context thread, of a plugin and of the set-up hook.
void apply_test_seams(shell::Builder& builder, std::size_t& context_stack) {
    if (seam("TABULEXA_AUTOMATION")) builder.allow_automation(true);
    if (const char* fd = std::getenv("TABULEXA_BENCH_READY_FD"); fd && *fd) {
        // One line per finished page load on the given descriptor.
        int out = std::atoi(fd);
        builder.on_page_load([out](shell::App&, const std::string& label, const std::string& url) {
            std::string line = "loaded " + label + " " + url + "\n";
            if (write(out, line.data(), line.size()) < 0) {
            }
        });
    }
    if (seam("TABULEXA_TEST_FAIL_THREAD")) context_stack = std::size_t{1} << 46;  // no system reserves that much
    if (seam("TABULEXA_TEST_FAIL_PLUGIN")) {
        shell::Plugin failing;
        failing.name = "test-failing";
        failing.init = [](shell::App&) -> tabulexa::Outcome { return tabulexa::fail("initialisation refused"); };
        builder.plugin(std::move(failing));
    }
    if (seam("TABULEXA_TEST_FAIL_SETUP")) {
        builder.setup([](shell::App& app) -> tabulexa::Outcome {
            if (auto done = dispatch::setup_app(app); !done) return done;
            return tabulexa::fail("the set-up hook failed");
        });
    }
}
#endif

// The context, built on a thread of its own with a stack of `stack` bytes; the fatal error of a
// thread that cannot start. A context that cannot be built ends the process.
tabulexa::Result<shell::Context> context_from_thread(std::size_t stack) {
    ContextSlot slot;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    int error = pthread_attr_setstacksize(&attributes, stack);
    pthread_t thread{};
    if (error == 0) error = pthread_create(&thread, &attributes, build_context, &slot);
    pthread_attr_destroy(&attributes);
    if (error != 0)
        return fatal(kThreadFailurePlace, std::string("unable to create thread with 8MiB stack: ") + std::strerror(error) +
                                              " (os error " + std::to_string(error) + ")");
    pthread_join(thread, nullptr);
    if (slot.failed || !slot.context) {
        std::fprintf(stderr, "the generated application context failed during its creation\n");
        std::fflush(stderr);
        std::_Exit(101);
    }
    return std::move(*slot.context);
}

}  // namespace

tabulexa::Outcome run() {
    shell::Builder builder;
    add_plugins(builder);
    builder.setup(&dispatch::setup_app);
    builder.invoke_handler(&dispatch::invoke_handler);
    std::size_t context_stack = kContextStack;
#ifdef TABULEXA_TESTING
    apply_test_seams(builder, context_stack);
#endif
    auto context = context_from_thread(context_stack);
    if (!context) return context.error();
    const tabulexa::Error shell_error = builder.run(std::move(context).value());
    return fatal(kRunFailurePlace, "error while running the application: " + shell_error.message);
}

}  // namespace tabulexa::startup
