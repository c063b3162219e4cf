# Generates the test-only ODBC driver registry into <build>/odbc/odbcinst.ini (once per build
# tree; including this file twice is harmless). Tests set ODBCSYSINI=${TABULEXA_ODBCSYSINI}.
include_guard(GLOBAL)
set(TABULEXA_ODBC_DRIVER_DIR "/usr/lib/x86_64-linux-gnu/odbc" CACHE PATH "Folder of the ODBC driver libraries")
set(TABULEXA_ODBCSYSINI "${CMAKE_BINARY_DIR}/odbc" CACHE INTERNAL "ODBCSYSINI folder for tests")
configure_file("${CMAKE_CURRENT_LIST_DIR}/odbcinst.ini.in" "${TABULEXA_ODBCSYSINI}/odbcinst.ini" @ONLY)
file(TOUCH "${TABULEXA_ODBCSYSINI}/odbc.ini")
