// Reads one column value as wide text into a reusable, growing buffer.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

namespace db {

inline constexpr std::size_t kInitialRoom = 256;  // code units, the terminating zero included

enum class ReadOutcome { Value, Null, Failed };

// `get(buffer, byte_length, &indicator)` performs one SQLGetData call for the column with target
// type SQL_C_WCHAR. The buffer never shrinks and is not cleared between values: only what the
// driver writes is read back. On Value its first `length` code units are the value's (no terminator). A driver that announces a length and then, with room for
// it, still reports more is read on: the buffer keeps growing until the driver reports the end.
template <class GetPart>
ReadOutcome read_wide_value(std::vector<SQLWCHAR>& buffer, std::size_t& length, GetPart&& get) {
    length = 0;
    if (buffer.empty()) buffer.resize(kInitialRoom);
    std::size_t start = 0;  // where the next part is written (over the previous terminator)
    for (;;) {
        const std::size_t room = buffer.size() - start;  // code units offered, terminator included
        SQLLEN indicator = 0;
        const SQLRETURN rc = get(buffer.data() + start, static_cast<SQLLEN>(room * sizeof(SQLWCHAR)), &indicator);
        if (rc == SQL_NO_DATA) {  // nothing (more) to read
            length = start;
            return ReadOutcome::Value;
        }
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return ReadOutcome::Failed;
        if (indicator == SQL_NULL_DATA) {
            length = 0;
            return ReadOutcome::Null;
        }
        const std::size_t delivered = room - 1;  // code units this call could deliver
        if (indicator != SQL_NO_TOTAL && indicator >= 0 &&
            static_cast<std::size_t>(indicator) <= delivered * sizeof(SQLWCHAR)) {
            length = start + static_cast<std::size_t>(indicator) / sizeof(SQLWCHAR);
            return ReadOutcome::Value;
        }
        if (rc == SQL_SUCCESS) {  // no truncation and no length reported: the value ends at the terminator
            const SQLWCHAR* part = buffer.data() + start;
            length = start + static_cast<std::size_t>(std::find(part, part + delivered, SQLWCHAR{0}) - part);
            return ReadOutcome::Value;
        }
        std::size_t grow;
        if (indicator == SQL_NO_TOTAL || indicator < 0) {
            grow = buffer.size();  // double
        } else {
            grow = static_cast<std::size_t>(indicator) / sizeof(SQLWCHAR) - delivered;  // exactly the rest
        }
        start += delivered;
        buffer.resize(buffer.size() + grow);
    }
}

}  // namespace db
