// execute_sql_query: one SQL text, column 1 of every row of its first result, joined.
#include <limits>
#include <vector>

#include "database/manager/db_manager.hpp"
#include "database/manager/wide_reader.hpp"
#include "lib/odbc/utf16.hpp"

namespace {

// Closes the cursor (if one was opened) before the statement handle is freed.
struct OpenCursor {
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    ~OpenCursor() {
        if (stmt) SQLCloseCursor(stmt);
    }
};

odbc::Error failure(const odbc::StatementHandle& stmt, const char* call) {
    return odbc::Error{stmt.diagnostic(call), {}};
}

}  // namespace

odbc::Result<std::string> execute_sql_query(const DbManager& manager, std::string query) {
    // Released in reverse order: read buffer, cursor, statement, then the connection.
    auto connected = manager.connect();
    if (!connected) return odbc::Error{connected.error().message, {}};
    odbc::Connection connection = std::move(connected).value();

    std::u16string wide = odbc::utf8_to_utf16(query);
    std::string().swap(query);
    if (wide.size() > static_cast<std::size_t>(std::numeric_limits<SQLINTEGER>::max())) {
        return odbc::Error{"the query is longer than 2147483647 UTF-16 code units", {}};
    }

    auto allocated = odbc::StatementHandle::allocate(SQL_HANDLE_DBC, connection.get());
    if (!allocated) return allocated.error();
    odbc::StatementHandle stmt = std::move(allocated).value();

    if (!odbc::succeeded(SQLFreeStmt(stmt.get(), SQL_RESET_PARAMS))) return failure(stmt, "SQLFreeStmt");
    if (!odbc::succeeded(SQLSetStmtAttrW(stmt.get(), SQL_ATTR_PARAMSET_SIZE,
                                         reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(1)), 0))) {
        return failure(stmt, "SQLSetStmtAttr");
    }

    const SQLRETURN executed = SQLExecDirectW(stmt.get(), reinterpret_cast<SQLWCHAR*>(wide.data()),
                                              static_cast<SQLINTEGER>(wide.size()));
    std::u16string().swap(wide);
    if (!odbc::succeeded(executed) && executed != SQL_NO_DATA) return failure(stmt, "SQLExecDirect");
    OpenCursor cursor{stmt.get()};

    SQLSMALLINT columns = 0;
    if (!odbc::succeeded(SQLNumResultCols(stmt.get(), &columns))) return failure(stmt, "SQLNumResultCols");
    if (columns == 0) {
        cursor.stmt = SQL_NULL_HSTMT;  // no result set, so no cursor to close
        return odbc::Error{kNoResults, {}};
    }

    std::string reply;
    std::vector<SQLWCHAR> buffer;
    for (;;) {
        const SQLRETURN fetched = SQLFetch(stmt.get());
        if (fetched == SQL_NO_DATA) break;
        if (!odbc::succeeded(fetched)) return failure(stmt, "SQLFetch");

        std::size_t length = 0;
        const auto outcome = db::read_wide_value(buffer, length, [&](SQLWCHAR* part, SQLLEN bytes, SQLLEN* indicator) {
            return SQLGetData(stmt.get(), 1, SQL_C_WCHAR, part, bytes, indicator);
        });
        if (outcome == db::ReadOutcome::Failed) return failure(stmt, "SQLGetData");
        if (outcome == db::ReadOutcome::Value) {
            odbc::append_utf8(reply, std::u16string_view(reinterpret_cast<const char16_t*>(buffer.data()), length));
        }
    }
    if (reply.empty()) reply = "[]";
    return reply;
}
