#include "database/manager/db_manager.hpp"

#include <cctype>
#include <limits>
#include <string_view>

#include "database/manager/driver_policy.hpp"
#include "lib/odbc/utf16.hpp"
#include "text/trim.hpp"

namespace {

using tabulexa::text::trim;

bool is_driver_key(std::string_view key) {
    key = trim(key);
    constexpr std::string_view kDriver = "driver";
    if (key.size() != kDriver.size()) return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(key[i])) != kDriver[i]) return false;
    }
    return true;
}

}  // namespace

bool names_empty_driver(std::string_view text) {
    // key=value pairs separated by ';'; a value may be braced, with "}}" standing for "}".
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t eq = text.find('=', pos);
        const std::size_t semi = text.find(';', pos);
        if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq)) {
            if (semi == std::string_view::npos) return false;
            pos = semi + 1;  // a piece without '=' names nothing
            continue;
        }
        const std::string_view key = text.substr(pos, eq - pos);
        std::size_t value_start = eq + 1;
        while (value_start < text.size() && text[value_start] == ' ') ++value_start;
        std::string_view value;
        std::size_t next;
        if (value_start < text.size() && text[value_start] == '{') {
            std::size_t i = value_start + 1;
            while (i < text.size()) {
                if (text[i] == '}') {
                    if (i + 1 < text.size() && text[i + 1] == '}') { i += 2; continue; }
                    break;
                }
                ++i;
            }
            value = text.substr(value_start + 1, (i < text.size() ? i : text.size()) - value_start - 1);
            next = text.find(';', i);
        } else {
            next = text.find(';', eq + 1);
            value = text.substr(eq + 1, (next == std::string_view::npos ? text.size() : next) - eq - 1);
        }
        if (is_driver_key(key) && trim(value).empty()) return true;
        if (next == std::string_view::npos) return false;
        pos = next + 1;
    }
    return false;
}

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
    // unixODBC aborts the process on an empty driver name; such a string connects to nothing.
    if (names_empty_driver(text.value())) return tabulexa::Error{kConnectFailed, "the connection string names no driver"};
    if (auto why = refused_for_connecting(text.value())) { log_connection_refusal(*why); return tabulexa::Error{kConnectFailed, *why}; }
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
