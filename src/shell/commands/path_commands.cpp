// plugin:path|...: POSIX path operations and the base directories (XDG) of this user.
#include <unistd.h>

#include "path/path_ops.hpp"
#include "shell/core_commands.hpp"

namespace shell {

namespace {

using tabulexa::Result;

// The reference points into the invocation or to the static empty object, so the readers below can
// call find() without a null check, and an absent body shows up as a missing argument.
const Json& args_of(const Invocation& call) {
    static const Json empty = Json::object();
    const Json* json = call.json();
    return json && json->is_object() ? *json : empty;
}

tabulexa::Error arg_error(std::string_view key, std::string_view command, std::string_view why) {
    return tabulexa::fail("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                          "`: " + std::string(why));
}

// An explicit null counts as missing, just like an absent key; numbers and other types are
// rejected, not converted.
Result<std::string> text_arg(const Invocation& call, const char* command, const char* key) {
    const Json& args = args_of(call);
    auto it = args.find(key);
    if (it == args.end() || it->is_null()) return arg_error(key, command, "missing argument");
    if (!it->is_string()) return arg_error(key, command, "expected a text");
    return it->get<std::string>();
}

// Three outcomes: an error for a wrong type, an empty optional for absent or null, or the text.
// Callers must therefore test the result first and the inner optional second.
Result<std::optional<std::string>> optional_text_arg(const Invocation& call, const char* command, const char* key) {
    const Json& args = args_of(call);
    auto it = args.find(key);
    if (it == args.end() || it->is_null()) return std::optional<std::string>();
    if (!it->is_string()) return arg_error(key, command, "expected a text");
    return std::optional<std::string>(it->get<std::string>());
}

// One item that is not a text rejects the whole list. An empty list is accepted: join then answers
// "." and resolve answers the working directory.
Result<std::vector<std::string>> texts_arg(const Invocation& call, const char* command, const char* key) {
    const Json& args = args_of(call);
    auto it = args.find(key);
    if (it == args.end() || it->is_null()) return arg_error(key, command, "missing argument");
    if (!it->is_array()) return arg_error(key, command, "expected a list of texts");
    std::vector<std::string> out;
    for (const auto& item : *it) {
        if (!item.is_string()) return arg_error(key, command, "expected a list of texts");
        out.push_back(item.get<std::string>());
    }
    return out;
}

std::string current_directory() {
    char buf[4096];
    // Falls back to "/" when getcwd fails, which keeps the answer of resolve absolute.
    return getcwd(buf, sizeof buf) ? std::string(buf) : std::string("/");
}

// A path operation `f` of one argument read by `read`: its answer, or the argument's rejection.
template <class Read, class F>
CommandHandler command(const char* name, const char* key, Read read, F f) {
    // name and key are captured as bare pointers, so they must outlive the handler; the callers
    // below pass string literals. read and f are stored by value. f runs only on an argument that
    // was read successfully, so it needs no error path.
    return [name, key, read, f](App&, const Invocation& call, Reply reply) {
        auto arg = read(call, name, key);
        if (!arg) return reply.reject(arg.error().message);
        reply.resolve(f(*arg));
    };
}

}  // namespace

Plugin path_commands() {
    Plugin plugin;
    plugin.name = "path";
    // Arguments are checked before the directory is looked up, and the first failure is the one
    // reported.
    plugin.commands["resolve_directory"] = [](App& app, const Invocation& call, Reply reply) {
        const auto kind = text_arg(call, "resolve_directory", "directory");
        if (!kind) return reply.reject(kind.error().message);
        const auto sub = optional_text_arg(call, "resolve_directory", "path");
        if (!sub) return reply.reject(sub.error().message);
        auto dir = pathops::base_directory(*kind, app.context().identifier);
        if (!dir) return reply.reject(dir.error().message);
        // With a sub-path, join also normalises, so "/data/app" and "x/./y" give "/data/app/x/y".
        // An absent or empty sub-path returns the directory as it is.
        reply.resolve(*sub && !(*sub)->empty() ? pathops::join({*dir, **sub}) : *dir);
    };
    plugin.commands["join"] = command("join", "paths", texts_arg, [](const std::vector<std::string>& paths) {
        return pathops::join(paths);
    });
    plugin.commands["resolve"] = command("resolve", "paths", texts_arg, [](const std::vector<std::string>& paths) {
        // The working directory is read at each call, not when the plugin is built, so a later
        // change of directory is seen.
        return pathops::resolve(paths, current_directory());
    });
    plugin.commands["normalize"] = command("normalize", "path", text_arg, [](const std::string& path) {
        return pathops::normalize(path);
    });
    plugin.commands["dirname"] = command("dirname", "path", text_arg, [](const std::string& path) {
        return pathops::dirname(path);
    });
    // Written out because it takes two arguments, which the helper cannot read. A missing ext
    // becomes an empty text, for which pathops::basename removes nothing. ext is checked first, so
    // its error wins when both are wrong.
    plugin.commands["basename"] = [](App&, const Invocation& call, Reply reply) {
        const auto ext = optional_text_arg(call, "basename", "ext");
        if (!ext) return reply.reject(ext.error().message);
        const auto path = text_arg(call, "basename", "path");
        if (!path) return reply.reject(path.error().message);
        reply.resolve(pathops::basename(*path, ext->value_or("")));
    };
    plugin.commands["extname"] = command("extname", "path", text_arg, [](const std::string& path) {
        return pathops::extname(path);
    });
    plugin.commands["is_absolute"] = command("is_absolute", "path", text_arg, [](const std::string& path) {
        return pathops::is_absolute(path);
    });
    return plugin;
}

}  // namespace shell
