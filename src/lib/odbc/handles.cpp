/*
 * Reads ODBC diagnostic records, counts live handles and closes connections. A failed call is
 * described from the first record of its handle, with a fixed text when there is none, and the
 * UTF-16 message is converted to UTF-8 on the way. Diagnostics belong to the latest call on a
 * handle, so they must be read before that handle is used again. The counters are shared by all
 * handle owners and are atomic, so that owners on different threads can change them.
 */
#include "lib/odbc/handles.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "lib/odbc/utf16.hpp"

namespace tabulexa::odbc {
namespace {

// Indexed by handle type: environment is 1, connection 2, statement 3 and descriptor 4, so five
// slots reach them all.
std::array<std::atomic<int>, 5> g_live{};

}  // namespace

namespace detail {
void count_handle(SQLSMALLINT handle_type, int delta) {
    if (handle_type >= 0 && handle_type < static_cast<SQLSMALLINT>(g_live.size())) g_live[handle_type] += delta;
}
}  // namespace detail

int live_handles(SQLSMALLINT handle_type) {
    if (handle_type < 0 || handle_type >= static_cast<SQLSMALLINT>(g_live.size())) return 0;
    return g_live[handle_type].load();
}

std::string no_diagnostics_text(std::string_view call) {
    std::string text = "No Diagnostics available. The ODBC function call to ";
    text += call;
    text += " returned an error. Sadly neither the ODBC driver manager, nor the driver were polite enough "
            "to leave a diagnostic record specifying what exactly went wrong.";
    return text;
}

std::string diagnostic_text(SQLSMALLINT handle_type, SQLHANDLE handle, std::string_view call) {
    if (handle == SQL_NULL_HANDLE) return no_diagnostics_text(call);
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    std::vector<SQLWCHAR> message(512);
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetDiagRecW(handle_type, handle, 1, state, &native, message.data(),
                                  static_cast<SQLSMALLINT>(message.size()), &length);
    // The length reported leaves out the terminator, so 512 buffer units hold at most 511 of text.
    // A length of 512 already means truncation, and the second read then asks for 513. Reading a
    // record does not consume it, so number 1 is still there.
    if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(message.size())) {
        // The message did not fit: read the record again with room for all of it.
        message.assign(static_cast<std::size_t>(length) + 1, 0);
        rc = SQLGetDiagRecW(handle_type, handle, 1, state, &native, message.data(),
                            static_cast<SQLSMALLINT>(message.size()), &length);
    }
    if (!succeeded(rc)) return no_diagnostics_text(call);
    // Keeps the view inside the buffer and off its terminator, and treats a negative length as
    // empty text.
    const std::size_t message_units =
        std::min<std::size_t>(length < 0 ? 0 : static_cast<std::size_t>(length), message.size() - 1);

    std::string text = "ODBC emitted an error calling '";
    text += call;
    text += "':\nState: ";
    std::u16string st;
    for (std::size_t i = 0; i < 5 && state[i] != 0; ++i) st.push_back(static_cast<char16_t>(state[i]));
    append_utf8(text, st);
    text += ", Native error: ";
    text += std::to_string(native);
    text += ", Message: ";
    append_utf8(text, std::u16string_view(reinterpret_cast<const char16_t*>(message.data()), message_units));
    return text;
}

std::string sql_state(SQLSMALLINT handle_type, SQLHANDLE handle) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    // Only the state is wanted. A message cut to this one unit gives SQL_SUCCESS_WITH_INFO, which
    // is why that code is accepted below.
    SQLWCHAR message[1];
    SQLSMALLINT length = 0;
    const SQLRETURN rc = SQLGetDiagRecW(handle_type, handle, 1, state, &native, message, 1, &length);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return {};
    std::string out;
    for (std::size_t i = 0; i < 5 && state[i] != 0; ++i) out.push_back(static_cast<char>(state[i] & 0x7F));
    return out;
}

// May be called repeatedly: once the handle is released or moved away, this returns at once, so
// the destructor can follow an explicit close.
void Connection::close() {
    if (!handle_) return;
    SQLHDBC h = handle_.get();
    if (!succeeded(SQLDisconnect(h))) {
        // Asked directly after the failed disconnect, before another call on the handle replaces
        // its record.
        if (sql_state(SQL_HANDLE_DBC, h) == "25000") {
            // A transaction is still open: roll it back, then disconnect again.
            SQLEndTran(SQL_HANDLE_DBC, h, SQL_ROLLBACK);
            SQLDisconnect(h);
        }
    }
    handle_.reset();
}

}  // namespace tabulexa::odbc
