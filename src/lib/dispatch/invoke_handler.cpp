#include "lib/dispatch/invoke_handler.hpp"

#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "commands/utility/connectivity.hpp"
#include "commands/utility/token_state.hpp"
#include "database/manager/db_manager.hpp"
#include "database/manager/driver_policy.hpp"

namespace {

using shell::Json;

std::string invalid_args(std::string_view key, std::string_view command) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: ";
}

// How a JSON value that is not a string is described.
std::string describe_mismatch(const Json& value) {
    std::string found;
    switch (value.type()) {
        case Json::value_t::null: found = "null"; break;
        case Json::value_t::boolean: found = std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`"; break;
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: found = "integer `" + value.dump() + "`"; break;
        case Json::value_t::number_float: found = "floating point `" + value.dump() + "`"; break;
        case Json::value_t::array: found = "sequence"; break;
        case Json::value_t::object: found = "map"; break;
        default: found = "value"; break;
    }
    return "invalid type: " + found + ", expected a string";
}

// The text argument `key`, or the rejection that names what is wrong with it.
tabulexa::Result<std::string> text_argument(const shell::Invocation& call, std::string_view key) {
    const std::string& command = call.command;
    if (call.is_bytes()) {
        return tabulexa::fail(invalid_args(key, command) + "command " + command + " expected a value for key " +
                              std::string(key) + " but the IPC call used a bytes payload");
    }
    const Json* payload = call.json();
    const Json* value = nullptr;
    if (payload && payload->is_object()) {
        auto it = payload->find(std::string(key));
        if (it != payload->end()) value = &*it;
    }
    if (!value) {
        return tabulexa::fail(invalid_args(key, command) + "command " + command + " missing required key " +
                              std::string(key));
    }
    if (!value->is_string()) return tabulexa::fail(invalid_args(key, command) + describe_mismatch(*value));
    return value->get<std::string>();
}

// The state object registered for type T, or the rejection naming the missing type. A task keeps
// its copy, so the object outlives the registry while the task runs.
template <class T>
tabulexa::Result<std::shared_ptr<T>> state_argument(shell::App& app, const shell::Invocation& call, std::string_view key,
                                                    std::string_view type) {
    std::shared_ptr<T> state = app.state().share<T>();
    if (!state) {
        return tabulexa::fail(invalid_args(key, call.command) + "no state of type " + std::string(type) +
                              " is registered for command " + call.command);
    }
    return state;
}

// Sends the rejection of an argument that could not be taken; true when it did.
template <class T>
bool refused(const tabulexa::Result<T>& argument, const shell::Reply& reply) {
    if (argument) return false;
    reply.reject(argument.error().message);
    return true;
}

void reply_result(const shell::Reply& reply, tabulexa::Result<db::ReplyText> result) {
    if (result) {
        // The JSON text goes to the page as it is, in the block it was built in.
        db::ReplyText::Released text = result.value().release();
        shell::Body body;
        body.size = text.size;
        body.data = text.data;
        body.owner = std::move(text.owner);
        body.content_type = "application/json; charset=utf-8";
        reply.resolve_body(std::move(body));
    } else {
        reply.reject(result.error().message);
    }
}

void reply_result(const shell::Reply& reply, tabulexa::Result<std::string> result) {
    if (result) {
        reply.resolve(Json(std::move(result).value()));
    } else {
        reply.reject(result.error().message);
    }
}

// Runs `body` as a task on the database workers; what a library throws inside it (std::bad_alloc),
// or a task that cannot start, still ends in exactly one rejection.
template <class Body>
void run_task(shell::App& app, const shell::Invocation& call, const shell::Reply& reply, Body body) {
    auto guarded = [command = call.command, reply, body = std::move(body)]() mutable {
        try {
            body();
        } catch (const std::exception& e) {
            reply.reject("command " + command + " failed: " + e.what());
        } catch (...) {
            reply.reject("command " + command + " failed");
        }
    };
    app.spawn_database(std::move(guarded));
}

// Runs one command; returns false when the name is none of ours.
bool run_command(shell::App& app, const shell::Invocation& call, const shell::Reply& reply) {
    const std::string& name = call.command;
    if (name == "set_token") {
        auto state = state_argument<TokenState>(app, call, "state", "TokenState");
        if (refused(state, reply)) return true;
        auto token = text_argument(call, "token");
        if (refused(token, reply)) return true;
        set_token(**state, std::move(*token));
        reply.resolve(nullptr);
    } else if (name == "get_token") {
        auto state = state_argument<TokenState>(app, call, "state", "TokenState");
        if (refused(state, reply)) return true;
        reply.resolve(Json(get_token(**state)));
    } else if (name == "open_connection") {
        auto manager = state_argument<DbManager>(app, call, "state", "DbManager");
        if (refused(manager, reply)) return true;
        auto text = text_argument(call, "connectionString");
        if (refused(text, reply)) return true;
        if (auto why = refused_for_storing(*text)) { log_connection_refusal(*why); reply.reject(kConnectFailed); return true; }
        // The text is replaced at once, so calls sent after this one use it; closing the
        // connections kept for the old text waits on the server, so it runs on a task.
        auto dropped = std::make_shared<DbManager::Idle>(open_connection(**manager, std::move(*text)));
        run_task(app, call, reply, [dropped, reply] {
            dropped->clear();
            reply.resolve(nullptr);
        });
    } else if (name == "check_connection") {
        auto manager = state_argument<DbManager>(app, call, "dbManager", "DbManager");
        if (refused(manager, reply)) return true;
        run_task(app, call, reply, [manager = *manager, reply] { reply.resolve(Json(check_connection(*manager))); });
    } else if (name == "execute_sql_query") {
        auto manager = state_argument<DbManager>(app, call, "dbManager", "DbManager");
        if (refused(manager, reply)) return true;
        auto query = text_argument(call, "query");
        if (refused(query, reply)) return true;
        auto text = std::make_shared<std::string>(std::move(*query));
        run_task(app, call, reply, [manager = *manager, text, reply] {
            reply_result(reply, execute_sql_query(*manager, std::move(*text)));
        });
    } else if (name == "get_connection_string") {
        auto manager = state_argument<DbManager>(app, call, "dbManager", "DbManager");
        if (refused(manager, reply)) return true;
        reply_result(reply, get_connection_string(**manager));
    } else {
        return false;
    }
    return true;
}

}  // namespace

bool invoke_handler(shell::App& app, const shell::Invocation& invocation, shell::Reply reply) {
    if (!invocation.origin.is_local()) {
        reply.reject("Command " + invocation.command + " not allowed by ACL");
        return true;
    }
    if (invocation.command == "check_online") {
        try {
            app.spawn([reply]() {
                bool online = false;
                try {
                    online = check_online();
                } catch (...) {
                    online = false;  // never a rejection
                }
                reply.resolve(Json(online));
            });
        } catch (...) {
            reply.resolve(Json(false));  // the task could not be started
        }
        return true;
    }
    try {
        return run_command(app, invocation, reply);
    } catch (const std::exception& e) {
        reply.reject("command " + invocation.command + " failed: " + e.what());
    } catch (...) {
        reply.reject("command " + invocation.command + " failed");
    }
    // Only known names can throw: an unknown name returns false before any body runs.
    return true;
}
