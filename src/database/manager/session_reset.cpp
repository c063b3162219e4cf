#include "database/manager/session_reset.hpp"

#include <sqlext.h>

#include <string_view>
#include <vector>

#include "database/manager/wide_reader.hpp"
#include "lib/odbc/handles.hpp"

namespace tabulexa::db {

namespace {

// The SQL Server driver's connection attribute that makes it reset the session (as a new login
// would find it) with the next request it sends; its own pooling sets it the same way.
constexpr SQLINTEGER kSqlServerResetConnection = 1204;  // SQL_COPT_SS_RESET_CONNECTION
constexpr SQLULEN kSqlServerResetYes = 1;               // SQL_RESET_CONNECTION_YES

// Drivers roll back through SQLEndTran only in manual-commit mode, and changing that mode
// commits, so an open transaction is ended by a statement of the server's own dialect.
bool run(SQLHDBC dbc, std::u16string text, std::u16string* first_value = nullptr) {
    auto allocated = odbc::StatementHandle::allocate(SQL_HANDLE_DBC, dbc);
    if (!allocated) return false;
    odbc::StatementHandle stmt = std::move(allocated).value();
    const SQLRETURN rc = SQLExecDirectW(stmt.get(), reinterpret_cast<SQLWCHAR*>(text.data()),
                                        static_cast<SQLINTEGER>(text.size()));
    if (!odbc::succeeded(rc) && rc != SQL_NO_DATA) return false;
    if (!first_value) return true;
    first_value->clear();
    const SQLRETURN fetched = SQLFetch(stmt.get());
    if (fetched == SQL_NO_DATA) return true;
    if (!odbc::succeeded(fetched)) return false;
    std::vector<SQLWCHAR> buffer;
    std::size_t length = 0;
    const auto outcome = read_wide_value(buffer, length, [&](SQLWCHAR* part, SQLLEN bytes, SQLLEN* indicator) {
        return SQLGetData(stmt.get(), 1, SQL_C_WCHAR, part, bytes, indicator);
    });
    if (outcome == ReadOutcome::Failed) return false;
    first_value->assign(reinterpret_cast<const char16_t*>(buffer.data()), length);
    SQLCloseCursor(stmt.get());
    return true;
}

}  // namespace

SessionReset SessionReset::of(SQLHDBC dbc) {
    SessionReset reset;
    char name[128] = {};
    SQLSMALLINT length = 0;
    if (!odbc::succeeded(SQLGetInfoA(dbc, SQL_DBMS_NAME, name, sizeof name, &length))) return reset;
    const std::string_view n(name);
    if (n.find("SQL Server") != std::string_view::npos) {
        reset.kind_ = Kind::SqlServer;
    } else if (n.find("PostgreSQL") != std::string_view::npos) {
        // DISCARD ALL returns every setting to the login's own; what the driver set after the
        // login (psqlODBC sets extra_float_digits, for one) is set again after it.
        std::u16string restore;
        if (!run(dbc,
                 u"SELECT 'SELECT ' || string_agg(format('set_config(%L, %L, false)', name, setting), ', ') "
                 u"FROM pg_settings WHERE source = 'session'",
                 &restore)) {
            return reset;
        }
        reset.kind_ = Kind::Postgres;
        reset.restore_ = std::move(restore);
    }
    return reset;
}

bool SessionReset::apply(SQLHDBC dbc) const {
    switch (kind_) {
        case Kind::SqlServer:
            // The transaction is ended now; the driver's reset takes effect with the next call.
            return run(dbc, u"IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION") &&
                   odbc::succeeded(SQLSetConnectAttrW(dbc, kSqlServerResetConnection,
                                                      reinterpret_cast<SQLPOINTER>(kSqlServerResetYes),
                                                      SQL_IS_UINTEGER));
        case Kind::Postgres:
            // DISCARD ALL refuses to run inside a transaction; outside one ROLLBACK only warns.
            // It drops temporary tables, prepared statements, cursors, listeners and advisory
            // locks, and resets every setting.
            return run(dbc, u"ROLLBACK") && run(dbc, u"DISCARD ALL") && (restore_.empty() || run(dbc, restore_));
        case Kind::None:
            return false;
    }
    return false;
}

}  // namespace tabulexa::db
