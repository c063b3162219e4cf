#include "lib/dispatch/invoke_handler.hpp"

#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "commands/utility/connectivity.hpp"
#include "commands/utility/token_state.hpp"
#include "database/manager/db_manager.hpp"
#include "database/manager/driver_policy.hpp"

namespace tabulexa::dispatch {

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

// The arguments a command takes, as its row names them.
struct Arguments {
    std::shared_ptr<commands::TokenState> tokens;
    std::shared_ptr<db::DbManager> manager;
    std::string text;
};

// The part of a command that waits on the network or the database; empty when the body has
// already replied.
using Work = std::function<void()>;
// A command's body: runs on the main thread once the arguments are taken, and replies, or
// returns the work that replies.
using Body = Work (*)(Arguments&, const shell::Reply&);

enum class State { None, Tokens, Db };
// Where the work runs: the main thread, the network workers (app.spawn) or the database workers.
enum class Runs { Main, Network, Database };
// The reply to a fault (a throwing body, a task that cannot start): a rejection, or for the
// probe, which never rejects, the answer false.
enum class Fault { Reject, False };

struct Command {
    std::string_view name;
    State state;
    std::string_view state_key;  // the argument a missing state is reported under
    std::string_view text_key;   // the text argument, empty when none
    Runs runs;
    Fault fault;
    Body body;
};

Work set_token_body(Arguments& args, const shell::Reply& reply) {
    commands::set_token(*args.tokens, std::move(args.text));
    reply.resolve(nullptr);
    return {};
}

Work get_token_body(Arguments& args, const shell::Reply& reply) {
    reply.resolve(Json(commands::get_token(*args.tokens)));
    return {};
}

Work check_online_body(Arguments&, const shell::Reply& reply) {
    return [reply] { reply.resolve(Json(commands::check_online())); };
}

Work open_connection_body(Arguments& args, const shell::Reply& reply) {
    if (auto allowed = db::check_storable(args.text); !allowed) {
        db::log_connection_refusal(allowed.error().message);
        reply.reject(db::kConnectFailed);
        return {};
    }
    // The text is replaced at once, so calls sent after this one use it; closing the connections
    // kept for the old text waits on the server, so it is the work.
    auto dropped = std::make_shared<db::DbManager::Idle>(db::open_connection(*args.manager, std::move(args.text)));
    return [dropped, reply] {
        dropped->clear();
        reply.resolve(nullptr);
    };
}

Work check_connection_body(Arguments& args, const shell::Reply& reply) {
    return [manager = args.manager, reply] { reply.resolve(Json(db::check_connection(*manager))); };
}

Work execute_sql_query_body(Arguments& args, const shell::Reply& reply) {
    return [manager = args.manager, query = std::move(args.text), reply]() mutable {
        reply_result(reply, db::execute_sql_query(*manager, std::move(query)));
    };
}

Work get_connection_string_body(Arguments& args, const shell::Reply& reply) {
    reply_result(reply, db::get_connection_string(*args.manager));
    return {};
}

// The application's own commands.
constexpr Command kCommands[] = {
    // name                   state          state key    text key            runs            fault          body
    {"set_token",             State::Tokens, "state",     "token",            Runs::Main,     Fault::Reject, set_token_body},
    {"get_token",             State::Tokens, "state",     "",                 Runs::Main,     Fault::Reject, get_token_body},
    {"check_online",          State::None,   "",          "",                 Runs::Network,  Fault::False,  check_online_body},
    {"open_connection",       State::Db,     "state",     "connectionString", Runs::Database, Fault::Reject, open_connection_body},
    {"check_connection",      State::Db,     "dbManager", "",                 Runs::Database, Fault::Reject, check_connection_body},
    {"execute_sql_query",     State::Db,     "dbManager", "query",            Runs::Database, Fault::Reject, execute_sql_query_body},
    {"get_connection_string", State::Db,     "dbManager", "",                 Runs::Main,     Fault::Reject, get_connection_string_body},
};

const Command* find_command(std::string_view name) {
    for (const Command& command : kCommands)
        if (command.name == name) return &command;
    return nullptr;
}

// Sends the reply for a fault of `command`.
void answer_fault(const Command& command, const shell::Reply& reply, const char* what) {
    if (command.fault == Fault::False) {
        reply.resolve(Json(false));
        return;
    }
    std::string text = "command " + std::string(command.name) + " failed";
    if (what) text += std::string(": ") + what;
    reply.reject(text);
}

// The row's arguments, or the rejection of the first that cannot be taken.
tabulexa::Result<Arguments> take_arguments(shell::App& app, const Command& command, const shell::Invocation& call) {
    Arguments args;
    switch (command.state) {
        case State::None: break;
        case State::Tokens: {
            auto tokens = state_argument<commands::TokenState>(app, call, command.state_key, "TokenState");
            if (!tokens) return tokens.error();
            args.tokens = std::move(tokens).value();
            break;
        }
        case State::Db: {
            auto manager = state_argument<db::DbManager>(app, call, command.state_key, "DbManager");
            if (!manager) return manager.error();
            args.manager = std::move(manager).value();
            break;
        }
    }
    if (command.text_key.empty()) return args;
    auto text = text_argument(call, command.text_key);
    if (!text) return text.error();
    args.text = std::move(text).value();
    return args;
}

// Runs the work where the row says; a fault inside it still ends in exactly one reply.
void start_work(shell::App& app, const Command& command, Work work, const shell::Reply& reply) {
    auto guarded = [&command, reply, work = std::move(work)] {
        try {
            work();
        } catch (const std::exception& e) {
            answer_fault(command, reply, e.what());
        } catch (...) {
            answer_fault(command, reply, nullptr);
        }
    };
    switch (command.runs) {
        case Runs::Main: guarded(); break;
        case Runs::Network: app.spawn(std::move(guarded)); break;
        case Runs::Database: app.spawn_database(std::move(guarded)); break;
    }
}

}  // namespace

bool invoke_handler(shell::App& app, const shell::Invocation& invocation, shell::Reply reply) {
    if (!invocation.origin.is_local()) {
        reply.reject("Command " + invocation.command + " not allowed by ACL");
        return true;
    }
    const Command* command = find_command(invocation.command);
    if (!command) return false;
    try {
        auto args = take_arguments(app, *command, invocation);
        if (!args) {
            reply.reject(args.error().message);
            return true;
        }
        if (Work work = command->body(*args, reply)) start_work(app, *command, std::move(work), reply);
    } catch (const std::exception& e) {
        answer_fault(*command, reply, e.what());
    } catch (...) {
        answer_fault(*command, reply, nullptr);
    }
    return true;
}

}  // namespace tabulexa::dispatch
