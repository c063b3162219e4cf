// Ends whatever transaction a call's text left open on a connection that stays open.
#pragma once

#include <sql.h>

namespace db {

// False when the connection cannot be put back into a clean state (unknown server kind, or the
// rollback failed); it must then be closed, which rolls back as closing always does.
// Drivers roll back through SQLEndTran only in manual-commit mode, and changing that mode
// commits, so the rollback is sent as a statement of the server's own dialect.
bool reset_session(SQLHDBC dbc);

}  // namespace db
