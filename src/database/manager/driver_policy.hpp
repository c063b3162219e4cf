// Which connection strings may reach the driver manager. unixODBC loads the library that a
// Driver value names (a path when the name is not registered) and reads data sources and
// driver-manager attributes from the string, so only the installation's driver names pass.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "result/result.hpp"

namespace tabulexa::db {

// The driver names of the installation setting ODBC_DRIVERS, without braces.
const std::vector<std::string>& accepted_odbc_drivers();

// Fails with why `text` may not be stored: a Driver value that is none of `accepted`, or a key
// that names a data source, a DSN file or driver-manager attributes (DSN, FILEDSN, SAVEFILE,
// DMEnvAttr, DMConnAttr, DMStmtAttr). An empty Driver value and a text without any Driver key
// may be stored: they connect to nothing.
tabulexa::Outcome check_storable(std::string_view text,
                                 const std::vector<std::string>& accepted = accepted_odbc_drivers());

// As check_storable, and the text must name a driver.
tabulexa::Outcome check_connectable(std::string_view text,
                                    const std::vector<std::string>& accepted = accepted_odbc_drivers());

// Writes the reason of a refusal to the log (standard error).
void log_connection_refusal(std::string_view reason);

}  // namespace tabulexa::db
