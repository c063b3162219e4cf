#include "database/manager/session_reset.hpp"

#include <sqlext.h>

#include <string>
#include <string_view>

#include "lib/odbc/handles.hpp"
#include "lib/odbc/utf16.hpp"

namespace db {

namespace {

enum class Server { SqlServer, Postgres, Sqlite, Other };

Server server_kind(SQLHDBC dbc) {
    char name[128] = {};
    SQLSMALLINT length = 0;
    if (!odbc::succeeded(SQLGetInfoA(dbc, SQL_DBMS_NAME, name, sizeof name, &length))) return Server::Other;
    const std::string_view n(name);
    if (n.find("SQL Server") != std::string_view::npos) return Server::SqlServer;
    if (n.find("PostgreSQL") != std::string_view::npos) return Server::Postgres;
    if (n.find("SQLite") != std::string_view::npos) return Server::Sqlite;
    return Server::Other;
}

}  // namespace

bool reset_session(SQLHDBC dbc) {
    const Server kind = server_kind(dbc);
    const char16_t* statement = nullptr;
    switch (kind) {
        case Server::SqlServer: statement = u"IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION"; break;
        case Server::Postgres: statement = u"ROLLBACK"; break;  // outside a transaction only a warning
        case Server::Sqlite: statement = u"ROLLBACK"; break;
        case Server::Other: return false;
    }
    auto allocated = odbc::StatementHandle::allocate(SQL_HANDLE_DBC, dbc);
    if (!allocated) return false;
    odbc::StatementHandle stmt = std::move(allocated).value();
    std::u16string text(statement);
    const SQLRETURN rc = SQLExecDirectW(stmt.get(), reinterpret_cast<SQLWCHAR*>(text.data()), SQL_NTS);
    if (odbc::succeeded(rc) || rc == SQL_NO_DATA) return true;
    // SQLite refuses a rollback when no transaction is open, which is the clean state.
    return kind == Server::Sqlite &&
           stmt.diagnostic("SQLExecDirect").find("no transaction is active") != std::string::npos;
}

}  // namespace db
