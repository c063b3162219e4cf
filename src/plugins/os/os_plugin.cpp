// plugin:os|...: operating-system information, answered from the running system.
#include "os_info.hpp"
#include "plugins/os.hpp"

namespace plugins {

// Each handler captures nothing, ignores the app and the call's arguments, and resolves its reply
// before returning. None of them rejects, so a failed system query reaches the page as an ordinary
// value.
shell::Plugin os_plugin() {
    using shell::App;
    using shell::Invocation;
    using shell::Json;
    using shell::Reply;
    shell::Plugin plugin;
    plugin.name = "os";
    plugin.commands["arch"] = [](App&, const Invocation&, Reply reply) { reply.resolve(osinfo::arch()); };
    plugin.commands["exe_extension"] = [](App&, const Invocation&, Reply reply) { reply.resolve(""); };
    plugin.commands["family"] = [](App&, const Invocation&, Reply reply) { reply.resolve("unix"); };
    plugin.commands["hostname"] = [](App&, const Invocation&, Reply reply) { reply.resolve(osinfo::hostname()); };
    plugin.commands["locale"] = [](App&, const Invocation&, Reply reply) {
        auto tag = osinfo::locale();
        // Both branches are wrapped in Json to give the conditional one type; a missing tag
        // reaches the page as null.
        reply.resolve(tag ? Json(*tag) : Json(nullptr));
    };
    plugin.commands["os_type"] = [](App&, const Invocation&, Reply reply) { reply.resolve("linux"); };
    plugin.commands["platform"] = [](App&, const Invocation&, Reply reply) { reply.resolve("linux"); };
    // This is empty text when neither os-release nor uname yields a version.
    plugin.commands["version"] = [](App&, const Invocation&, Reply reply) { reply.resolve(osinfo::version()); };
    return plugin;
}

}  // namespace plugins
