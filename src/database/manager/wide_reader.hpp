// Reads one column value as wide text into a reusable, growing buffer.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

namespace tabulexa::db {

inline constexpr std::size_t kInitialRoom = 256;  // code units, the terminating zero included

enum class ReadOutcome { Value, Null, Failed };

// `get(buffer, byte_length, &indicator)` performs one SQLGetData call for the column with target
// type SQL_C_WCHAR. On entry `length` is the previous value's length (0 for the first): the first
// part offered is as large as that value needed, at least kInitialRoom, so that one large value
// does not make every later call offer (and a converting driver manager allocate) its room. The
// buffer never shrinks and is not cleared: only what the driver writes is read back. On Value its
// first `length` code units are the value's (no terminator). A driver that announces a length
// and then, with room for it, still reports more is read on until it reports the end.
template <class GetPart>
ReadOutcome read_wide_value(std::vector<SQLWCHAR>& buffer, std::size_t& length, GetPart&& get) {
    const std::size_t previous = length;
    length = 0;
    if (buffer.size() < kInitialRoom) buffer.resize(kInitialRoom);
    std::size_t window = std::min(buffer.size(), std::max(kInitialRoom, previous + 1));  // code units offered so far
    std::size_t start = 0;  // where the next part is written (over the previous terminator)
    for (;;) {
        const std::size_t room = window - start;  // code units offered, terminator included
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
            grow = window;  // double
        } else {
            grow = static_cast<std::size_t>(indicator) / sizeof(SQLWCHAR) - delivered;  // exactly the rest
        }
        start += delivered;
        window += grow;
        if (buffer.size() < window) buffer.resize(window);
    }
}

}  // namespace tabulexa::db
