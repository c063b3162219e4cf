// The database connector's state and its four commands.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "lib/odbc/environment.hpp"
#include "lib/odbc/handles.hpp"
#include "lib/odbc/result.hpp"

inline constexpr const char* kNoConnectionString = "No connection string set";
inline constexpr const char* kConnectFailed = "Failed to connect to the database using the connection string";
inline constexpr const char* kNoResults = "Query did not return any results";

class DbManager {
public:
    explicit DbManager(std::shared_ptr<const odbc::Environment> environment)
        : environment_(std::move(environment)) {}

    // Replaces the stored text (any text, the empty one included).
    void set_connection_string(std::string text);
    // A copy of the stored text, or "No connection string set".
    odbc::Result<std::string> current_connection_string() const;
    // A new connection with the stored text: login timeout 2 s, no prompt. Errors:
    // "No connection string set", or "Failed to connect ..." with the driver's diagnostic as cause.
    odbc::Result<odbc::Connection> connect() const;

    const std::shared_ptr<const odbc::Environment>& environment() const { return environment_; }

private:
    std::shared_ptr<const odbc::Environment> environment_;
    mutable std::mutex mutex_;
    std::optional<std::string> connection_string_;
};

// True when the connection string has a Driver key whose value is empty (plain or braced).
bool names_empty_driver(std::string_view connection_string);

// The commands' bodies; the dispatcher takes their arguments and encodes their replies.
void open_connection(DbManager& manager, std::string connection_string);
bool check_connection(const DbManager& manager);
odbc::Result<std::string> get_connection_string(const DbManager& manager);
// Column 1 of every row of the first result, joined; "[]" when that is empty.
odbc::Result<std::string> execute_sql_query(const DbManager& manager, std::string query);
