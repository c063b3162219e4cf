#include "database/manager/db_manager.hpp"

#include <limits>

#include "lib/odbc/utf16.hpp"

void DbManager::set_connection_string(std::string text) {
    std::lock_guard lock(mutex_);
    connection_string_ = std::move(text);
}

odbc::Result<std::string> DbManager::current_connection_string() const {
    std::optional<std::string> copy;
    {
        std::lock_guard lock(mutex_);
        copy = connection_string_;
    }
    if (!copy) return odbc::Error{kNoConnectionString, {}};
    return std::move(*copy);
}

odbc::Result<odbc::Connection> DbManager::connect() const {
    auto text = current_connection_string();
    if (!text) return text.error();
    std::u16string wide = odbc::utf8_to_utf16(text.value());
    if (wide.size() > static_cast<std::size_t>(std::numeric_limits<SQLSMALLINT>::max())) {
        return odbc::Error{kConnectFailed, "the connection string is longer than 32767 UTF-16 code units"};
    }

    auto handle = environment_->allocate_connection();
    if (!handle) return odbc::Error{kConnectFailed, handle.error().message};
    odbc::ConnectionHandle dbc = std::move(handle).value();

    if (!odbc::succeeded(SQLSetConnectAttrW(dbc.get(), SQL_ATTR_LOGIN_TIMEOUT,
                                            reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(2)), 0))) {
        return odbc::Error{kConnectFailed, dbc.diagnostic("SQLSetConnectAttr")};
    }
    const SQLRETURN rc = SQLDriverConnectW(dbc.get(), nullptr, reinterpret_cast<SQLWCHAR*>(wide.data()),
                                           static_cast<SQLSMALLINT>(wide.size()), nullptr, 0, nullptr,
                                           SQL_DRIVER_NOPROMPT);
    if (!odbc::succeeded(rc)) return odbc::Error{kConnectFailed, dbc.diagnostic("SQLDriverConnect")};
    return odbc::Connection(std::move(dbc));
}

void open_connection(DbManager& manager, std::string connection_string) {
    manager.set_connection_string(std::move(connection_string));
}

bool check_connection(const DbManager& manager) {
    auto connection = manager.connect();
    return connection.ok();  // the connection, if any, is closed here
}

odbc::Result<std::string> get_connection_string(const DbManager& manager) {
    return manager.current_connection_string();
}
