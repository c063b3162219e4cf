// execute_sql_query: one SQL text, column 1 of every row of its first result, joined.
#include <limits>
#include <vector>

#include "database/manager/db_manager.hpp"
#include "database/manager/wide_reader.hpp"
#include "lib/odbc/utf16.hpp"

namespace tabulexa::db {

namespace {

// Closes the cursor (if one was opened) before the statement handle is freed.
struct OpenCursor {
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    ~OpenCursor() {
        if (stmt) SQLCloseCursor(stmt);
    }
};

struct Attempt {
    tabulexa::Result<db::ReplyText> result;
    bool link_failed = false;  // the connection itself failed: it is closed, not kept
    bool before_rows = false;  // ... and no row had been read yet: worth one retry
};

// A failure of the link itself (SQLSTATE class 08), or one after which the driver reports the
// connection dead.
bool link_failure(const odbc::StatementHandle& stmt, SQLHDBC dbc) {
    const std::string state = odbc::sql_state(SQL_HANDLE_STMT, stmt.get());
    if (state.rfind("08", 0) == 0) return true;
    SQLUINTEGER dead = SQL_CD_FALSE;
    return odbc::succeeded(SQLGetConnectAttrW(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) &&
           dead == SQL_CD_TRUE;
}

Attempt failure(const odbc::StatementHandle& stmt, const char* call, SQLHDBC dbc, bool before_rows) {
    Attempt out{tabulexa::Error{stmt.diagnostic(call), {}}};
    out.link_failed = link_failure(stmt, dbc);
    out.before_rows = before_rows;
    return out;
}

// Runs the text once on `dbc` and reads the reply (steps 2 to 9 of the query's calls).
Attempt run_query(SQLHDBC dbc, std::u16string& wide, bool keep_text) {
    auto allocated = odbc::StatementHandle::allocate(SQL_HANDLE_DBC, dbc);
    if (!allocated) return Attempt{allocated.error()};
    odbc::StatementHandle stmt = std::move(allocated).value();

    if (!odbc::succeeded(SQLFreeStmt(stmt.get(), SQL_RESET_PARAMS))) return failure(stmt, "SQLFreeStmt", dbc, true);
    if (!odbc::succeeded(SQLSetStmtAttrW(stmt.get(), SQL_ATTR_PARAMSET_SIZE,
                                         reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(1)), 0))) {
        return failure(stmt, "SQLSetStmtAttr", dbc, true);
    }

    const SQLRETURN executed = SQLExecDirectW(stmt.get(), reinterpret_cast<SQLWCHAR*>(wide.data()),
                                              static_cast<SQLINTEGER>(wide.size()));
    if (!odbc::succeeded(executed) && executed != SQL_NO_DATA) return failure(stmt, "SQLExecDirect", dbc, true);
    if (!keep_text) std::u16string().swap(wide);
    OpenCursor cursor{stmt.get()};

    SQLSMALLINT columns = 0;
    if (!odbc::succeeded(SQLNumResultCols(stmt.get(), &columns))) return failure(stmt, "SQLNumResultCols", dbc, false);
    if (columns == 0) {
        cursor.stmt = SQL_NULL_HSTMT;  // no result set, so no cursor to close
        return Attempt{tabulexa::Error{kNoResults, {}}};
    }

    db::ReplyText reply;
    std::vector<SQLWCHAR> buffer;
    std::size_t length = 0;  // the previous row's, which sizes the next read
    for (;;) {
        const SQLRETURN fetched = SQLFetch(stmt.get());
        if (fetched == SQL_NO_DATA) break;
        if (!odbc::succeeded(fetched)) return failure(stmt, "SQLFetch", dbc, false);

        const auto outcome = db::read_wide_value(buffer, length, [&](SQLWCHAR* part, SQLLEN bytes, SQLLEN* indicator) {
            return SQLGetData(stmt.get(), 1, SQL_C_WCHAR, part, bytes, indicator);
        });
        if (outcome == db::ReadOutcome::Failed) return failure(stmt, "SQLGetData", dbc, false);
        if (outcome == db::ReadOutcome::Value) {
            reply.append_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(buffer.data()), length));
        }
    }
    if (reply.empty()) reply.append("[]");
    return Attempt{std::move(reply)};
}

}  // namespace

tabulexa::Result<db::ReplyText> execute_sql_query(DbManager& manager, std::string query) {
    std::u16string wide = odbc::utf8_to_utf16(query);
    std::string().swap(query);
    if (wide.size() > static_cast<std::size_t>(std::numeric_limits<SQLINTEGER>::max())) {
        return tabulexa::Error{"the query is longer than 2147483647 UTF-16 code units", {}};
    }
    for (int round = 0;; ++round) {
        // Released in reverse order: read buffer, cursor, statement, then the connection goes back.
        auto lent = round == 0 ? manager.lend() : manager.lend_new();
        if (!lent) return tabulexa::Error{lent.error().message, {}};
        PooledConnection connection = std::move(lent).value();
        // A connection that sat idle may have lost its server; such a failure is tried once
        // more on a new connection. The text is kept until then.
        const bool may_retry = round == 0 && connection.reused();
        Attempt attempt = run_query(connection.get(), wide, may_retry);
        if (attempt.link_failed) {
            // The other idle connections most likely lost the same server.
            connection.discard();
            manager.close_idle();
            if (attempt.before_rows && may_retry) continue;
        }
        return std::move(attempt.result);
    }
}

}  // namespace tabulexa::db
