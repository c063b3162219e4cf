// Puts a connection that stays open back into the state its login left it in.
#pragma once

#include <sql.h>

#include <string>

namespace tabulexa::db {

class SessionReset {
public:
    // Learns how to reset a new connection; call before its first use. A server with no session
    // reset (SQLite among them) gives one that keeps nothing.
    static SessionReset of(SQLHDBC dbc);

    // False: the connection is closed after its call instead of being kept.
    bool keeps() const { return kind_ != Kind::None; }
    // Ends what the call left open and resets the session. False when that failed; the connection
    // must then be closed, which ends its session as closing always does.
    bool apply(SQLHDBC dbc) const;

private:
    enum class Kind { None, SqlServer, Postgres };
    Kind kind_ = Kind::None;
    std::u16string restore_;  // statement that sets again what the driver set after the login
};

}  // namespace tabulexa::db
