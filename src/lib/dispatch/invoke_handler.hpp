// Dispatcher of the application's own IPC commands (names without the "plugin:" prefix).
#pragma once

#include "shell/app.hpp"
#include "shell/ipc.hpp"

// Serves set_token, get_token, check_online, open_connection, check_connection,
// execute_sql_query and get_connection_string. Calls from remote pages are refused with
// "Command <name> not allowed by ACL". Returns false (without replying) for any other name,
// so the shell rejects with "Command <name> not found". Arguments are taken and
// refused at once; the commands that wait on the network or the database (check_online,
// open_connection, check_connection, execute_sql_query) then run as a task of their own
// through app.spawn() and reply from it. The token commands and get_connection_string run inline.
bool invoke_handler(shell::App& app, const shell::Invocation& invocation, shell::Reply reply);
