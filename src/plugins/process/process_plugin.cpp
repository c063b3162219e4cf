// plugin:process|exit and plugin:process|restart.
#include "plugins/process.hpp"

namespace plugins {

shell::Plugin process_plugin() {
    using shell::App;
    using shell::Invocation;
    using shell::Reply;
    shell::Plugin plugin;
    plugin.name = "process";
    plugin.commands["exit"] = [](App& app, const Invocation& call, Reply reply) {
        int code = 0;
        if (const auto* args = call.json(); args && args->is_object()) {
            auto it = args->find("code");
            if (it != args->end() && !it->is_null()) {
                // An exit status is 8 bits: a larger code would reach the parent truncated
                // (256 as success), so it is refused.
                if (!it->is_number_integer() || it->get<long long>() < 0 || it->get<long long>() > 255) {
                    reply.reject("invalid args `code` for command `exit`: expected a whole number from 0 to 255");
                    return;
                }
                code = static_cast<int>(it->get<long long>());
            }
        }
        reply.resolve(nullptr);
        app.exit(code);
    };
    plugin.commands["restart"] = [](App& app, const Invocation&, Reply reply) {
        reply.resolve(nullptr);
        app.restart();
    };
    return plugin;
}

}  // namespace plugins
