// plugin:app|version, name, identifier, shell_version: the application's identity.
#include "shell/core_commands.hpp"

namespace shell {

// The version of this desktop-shell layer (not of the application).
constexpr const char* kShellVersion = "1.0.0";

Plugin app_commands() {
    Plugin plugin;
    plugin.name = "app";
    plugin.commands["version"] = [](App& app, const Invocation&, Reply reply) {
        reply.resolve(app.context().package.version);
    };
    plugin.commands["name"] = [](App& app, const Invocation&, Reply reply) {
        reply.resolve(app.context().package.name);
    };
    plugin.commands["identifier"] = [](App& app, const Invocation&, Reply reply) {
        reply.resolve(app.context().identifier);
    };
    plugin.commands["shell_version"] = [](App&, const Invocation&, Reply reply) { reply.resolve(kShellVersion); };
    return plugin;
}

}  // namespace shell
