// plugin:path|...: POSIX path operations and the base directories (XDG) of this user.
#include <unistd.h>

#include <stdexcept>

#include "path/path_ops.hpp"
#include "shell/core_commands.hpp"

namespace shell {

namespace {

struct ArgError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

const Json& args_of(const Invocation& call) {
    static const Json empty = Json::object();
    const Json* json = call.json();
    return json && json->is_object() ? *json : empty;
}

std::string arg_error(std::string_view key, std::string_view command, std::string_view why) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(why);
}

std::string text_arg(const Invocation& call, const char* command, const char* key) {
    const Json& args = args_of(call);
    auto it = args.find(key);
    if (it == args.end() || it->is_null()) throw ArgError(arg_error(key, command, "missing argument"));
    if (!it->is_string()) throw ArgError(arg_error(key, command, "expected a text"));
    return it->get<std::string>();
}

std::optional<std::string> optional_text_arg(const Invocation& call, const char* command, const char* key) {
    const Json& args = args_of(call);
    auto it = args.find(key);
    if (it == args.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw ArgError(arg_error(key, command, "expected a text"));
    return it->get<std::string>();
}

std::vector<std::string> texts_arg(const Invocation& call, const char* command, const char* key) {
    const Json& args = args_of(call);
    auto it = args.find(key);
    if (it == args.end() || it->is_null()) throw ArgError(arg_error(key, command, "missing argument"));
    if (!it->is_array()) throw ArgError(arg_error(key, command, "expected a list of texts"));
    std::vector<std::string> out;
    for (const auto& item : *it) {
        if (!item.is_string()) throw ArgError(arg_error(key, command, "expected a list of texts"));
        out.push_back(item.get<std::string>());
    }
    return out;
}

std::string current_directory() {
    char buf[4096];
    return getcwd(buf, sizeof buf) ? std::string(buf) : std::string("/");
}

// Wraps a path operation: argument errors become the call's rejection.
template <class F>
CommandHandler command(F f) {
    return [f](App& app, const Invocation& call, Reply reply) {
        try {
            f(app, call, reply);
        } catch (const ArgError& e) {
            reply.reject(e.what());
        }
    };
}

}  // namespace

Plugin path_commands() {
    Plugin plugin;
    plugin.name = "path";
    plugin.commands["resolve_directory"] = command([](App& app, const Invocation& call, Reply reply) {
        const std::string kind = text_arg(call, "resolve_directory", "directory");
        const auto sub = optional_text_arg(call, "resolve_directory", "path");
        std::string error;
        auto dir = pathops::base_directory(kind, app.context().identifier, &error);
        if (!dir) return reply.reject(error);
        reply.resolve(sub && !sub->empty() ? pathops::join({*dir, *sub}) : *dir);
    });
    plugin.commands["join"] = command([](App&, const Invocation& call, Reply reply) {
        reply.resolve(pathops::join(texts_arg(call, "join", "paths")));
    });
    plugin.commands["resolve"] = command([](App&, const Invocation& call, Reply reply) {
        reply.resolve(pathops::resolve(texts_arg(call, "resolve", "paths"), current_directory()));
    });
    plugin.commands["normalize"] = command([](App&, const Invocation& call, Reply reply) {
        reply.resolve(pathops::normalize(text_arg(call, "normalize", "path")));
    });
    plugin.commands["dirname"] = command([](App&, const Invocation& call, Reply reply) {
        reply.resolve(pathops::dirname(text_arg(call, "dirname", "path")));
    });
    plugin.commands["basename"] = command([](App&, const Invocation& call, Reply reply) {
        const auto ext = optional_text_arg(call, "basename", "ext");
        reply.resolve(pathops::basename(text_arg(call, "basename", "path"), ext.value_or("")));
    });
    plugin.commands["extname"] = command([](App&, const Invocation& call, Reply reply) {
        reply.resolve(pathops::extname(text_arg(call, "extname", "path")));
    });
    plugin.commands["is_absolute"] = command([](App&, const Invocation& call, Reply reply) {
        reply.resolve(pathops::is_absolute(text_arg(call, "is_absolute", "path")));
    });
    return plugin;
}

}  // namespace shell
