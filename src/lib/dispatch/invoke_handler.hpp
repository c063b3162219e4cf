// Dispatcher of the application's own IPC commands (names without the "plugin:" prefix).
#pragma once

#include "shell/app.hpp"
#include "shell/ipc.hpp"

namespace tabulexa::dispatch {

// Serves set_token, get_token, check_online, open_connection, check_connection,
// execute_sql_query and get_connection_string. Calls from remote pages are refused with
// "Command <name> not allowed by ACL". Returns false (without replying) for any other name,
// so the shell rejects with "Command <name> not found". Arguments are taken and
// refused at once; the commands that wait on the network or the database then run as a task
// and reply from it: check_online through app.spawn(), open_connection, check_connection and
// execute_sql_query through app.spawn_database(). The token commands and
// get_connection_string run inline.
bool invoke_handler(shell::App& app, const shell::Invocation& invocation, shell::Reply reply);

}  // namespace tabulexa::dispatch
