#include "database/manager/db_manager.hpp"

#include <limits>

#include "database/manager/driver_policy.hpp"
#include "lib/odbc/utf16.hpp"

namespace tabulexa::db {

tabulexa::Result<std::string> DbManager::current_connection_string() const {
    std::optional<std::string> copy;
    {
        std::lock_guard lock(mutex_);
        copy = connection_string_;
    }
    if (!copy) return tabulexa::Error{kNoConnectionString, {}};
    return std::move(*copy);
}

tabulexa::Result<odbc::Connection> DbManager::connect() const {
    auto text = current_connection_string();
    if (!text) return text.error();
    // Only a string naming one of the installation's drivers reaches the driver manager (which
    // aborts the process on an empty driver name).
    if (auto allowed = check_connectable(text.value()); !allowed) {
        log_connection_refusal(allowed.error().message);
        return tabulexa::Error{kConnectFailed, allowed.error().message};
    }
    std::u16string wide = odbc::utf8_to_utf16(text.value());
    if (wide.size() > static_cast<std::size_t>(std::numeric_limits<SQLSMALLINT>::max())) {
        return tabulexa::Error{kConnectFailed, "the connection string is longer than 32767 UTF-16 code units"};
    }

    auto handle = environment_->allocate_connection();
    if (!handle) return tabulexa::Error{kConnectFailed, handle.error().message};
    odbc::ConnectionHandle dbc = std::move(handle).value();

    if (!odbc::succeeded(SQLSetConnectAttrW(dbc.get(), SQL_ATTR_LOGIN_TIMEOUT,
                                            reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(2)), 0))) {
        return tabulexa::Error{kConnectFailed, dbc.diagnostic("SQLSetConnectAttr")};
    }
    const SQLRETURN rc = SQLDriverConnectW(dbc.get(), nullptr, reinterpret_cast<SQLWCHAR*>(wide.data()),
                                           static_cast<SQLSMALLINT>(wide.size()), nullptr, 0, nullptr,
                                           SQL_DRIVER_NOPROMPT);
    if (!odbc::succeeded(rc)) return tabulexa::Error{kConnectFailed, dbc.diagnostic("SQLDriverConnect")};
    return odbc::Connection(std::move(dbc));
}

DbManager::Idle open_connection(DbManager& manager, std::string connection_string) {
    return manager.set_connection_string(std::move(connection_string));
}

bool check_connection(DbManager& manager) {
    // Always a new login, so the answer is about the server now; that connection is then kept
    // idle in place of the older ones.
    manager.close_idle();
    auto connection = manager.lend_new();
    return connection.ok();
}

tabulexa::Result<std::string> get_connection_string(const DbManager& manager) {
    return manager.current_connection_string();
}

}  // namespace tabulexa::db
