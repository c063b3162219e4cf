// Which connection strings may reach the driver manager. unixODBC loads the library that a
// Driver value names (a path when the name is not registered) and reads data sources and
// driver-manager attributes from the string, so only the installation's driver names pass.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tabulexa::db {

// The driver names of the installation setting ODBC_DRIVERS, without braces.
const std::vector<std::string>& accepted_odbc_drivers();

// Why `text` may not be stored (nothing when it may): a Driver value that is none of
// `accepted`, or a key that names a data source, a DSN file or driver-manager attributes
// (DSN, FILEDSN, SAVEFILE, DMEnvAttr, DMConnAttr, DMStmtAttr). An empty Driver value and a
// text without any Driver key may be stored: they connect to nothing.
std::optional<std::string> refused_for_storing(std::string_view text,
                                               const std::vector<std::string>& accepted = accepted_odbc_drivers());

// As refused_for_storing, and the text must name a driver.
std::optional<std::string> refused_for_connecting(std::string_view text,
                                                  const std::vector<std::string>& accepted = accepted_odbc_drivers());

// Writes the reason of a refusal to the log (standard error).
void log_connection_refusal(std::string_view reason);

}  // namespace tabulexa::db
