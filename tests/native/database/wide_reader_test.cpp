/*
 * Checks how read_wide_value gathers one column value through repeated calls shaped like
 * SQLGetData. FakeColumn plays the driver: it hands out its value in parts and notes how many
 * bytes each call offered, so the tests pin the growth of the buffer along with the text. A
 * FakeColumn serves one value and remembers its position between calls. The buffer and the length
 * belong to the caller and may be passed on from one value to the next.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "database/manager/wide_reader.hpp"

using namespace tabulexa::db;

namespace {

// A driver's SQLGetData for one column value, in parts, as real drivers deliver it.
struct FakeColumn {
    FakeColumn(std::optional<std::u16string> v, bool announces = true)
        : value(std::move(v)), announces_length(announces) {}
    std::optional<std::u16string> value;  // nullopt: NULL
    bool announces_length;                // false: SQL_NO_TOTAL until the last part
    // Units handed out so far, not counting terminators.
    std::size_t pos = 0;
    std::vector<SQLLEN> offered;          // byte sizes offered per call

    // Follows SQLGetData: each part ends with a terminator, and SQL_SUCCESS_WITH_INFO says that
    // more is to come.
    SQLRETURN operator()(SQLWCHAR* out, SQLLEN bytes, SQLLEN* indicator) {
        offered.push_back(bytes);
        if (!value) {
            *indicator = SQL_NULL_DATA;
            return SQL_SUCCESS;
        }
        // The test for pos > 0 lets an empty value succeed once with length 0 instead of reporting
        // SQL_NO_DATA on the first call.
        if (pos > 0 && pos == value->size()) return SQL_NO_DATA;
        const std::size_t room = static_cast<std::size_t>(bytes) / 2;
        // Taken before pos moves, because the indicator reports what was left when the call began:
        // 1000 units are announced as 2000 bytes at first and, after a part of 255, as 1490.
        const std::size_t rest = value->size() - pos;
        // One unit of the room is kept for the terminator, so 512 bytes carry 255 units of text.
        const std::size_t n = std::min(rest, room - 1);
        for (std::size_t i = 0; i < n; ++i) out[i] = (*value)[pos + i];
        out[n] = 0;
        *indicator = (announces_length || n == rest) ? static_cast<SQLLEN>(rest * 2) : SQL_NO_TOTAL;
        pos += n;
        return n == rest ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO;
    }
};

// The buffer can be longer than the value and hold units of an earlier one, so length alone marks
// the end of the text.
std::u16string text_of(const std::vector<SQLWCHAR>& buffer, std::size_t length) {
    return std::u16string(reinterpret_cast<const char16_t*>(buffer.data()), length);
}

// Cycles through 20 different characters, so a unit lost or doubled where two parts meet shifts
// the rest and shows.
std::u16string pattern(std::size_t n) {
    std::u16string s;
    for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char16_t>(u'α' + i % 20));
    return s;
}

TEST(WideReader, ReadsWholeValuesWithTheSpecifiedGrowth) {
    const struct {
        const char* name;
        // With 256 units announced, the first call brings 255; one unit and a terminator remain,
        // hence 4 bytes. With 1000 the rest is 745 and the second call offers 746 units.
        std::size_t units;
        // Without an announced length the buffer doubles, and each part starts on the terminator
        // of the last. From 256 to 512 units with 255 filled leaves 257 units, or 514 bytes; from
        // 512 to 1024 with 511 filled leaves 513, or 1026 bytes.
        bool announces;
        std::vector<SQLLEN> offered;  // bytes offered per SQLGetData call
    } cases[] = {
        {"empty", 0, true, {512}},
        {"fits", 10, true, {512}},
        {"255 fits with terminator", 255, true, {512}},
        {"256 needs one more unit", 256, true, {512, 4}},
        {"known length 1000: grows by exactly the rest", 1000, true, {512, (1000 - 255 + 1) * 2}},
        {"unknown length 256", 256, false, {512, 514}},
        {"unknown length 1000: doubles", 1000, false, {512, 514, 1026}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeColumn column(pattern(c.units), c.announces);
        std::vector<SQLWCHAR> buffer;
        // Starts with a wrong value, to show that length is set even when the value is empty.
        std::size_t length = 99;
        EXPECT_EQ(read_wide_value(buffer, length, column), ReadOutcome::Value);
        EXPECT_EQ(text_of(buffer, length), pattern(c.units));
        EXPECT_EQ(column.offered, c.offered);
    }
}

TEST(WideReader, TheBufferIsReusedAndEachReadOffersWhatThePreviousValueNeeded) {
    std::vector<SQLWCHAR> buffer;
    std::size_t length = 0;
    // Read as 255 units and then 445 more, which with one terminator makes the buffer 701 units
    // long.
    FakeColumn big(pattern(700));
    ASSERT_EQ(read_wide_value(buffer, length, big), ReadOutcome::Value);
    const std::size_t room = buffer.size();
    EXPECT_EQ(room, 701u);

    // The row after a large value is offered that value's room; the rows after a small one the
    // initial room again, while the buffer keeps its size. Nothing of an old value is read back.
    const struct {
        const char* name;
        std::optional<std::u16string> value;
        ReadOutcome outcome;
        std::vector<SQLLEN> offered;
    } rows[] = {
        {"small after large", u"ab", ReadOutcome::Value, {static_cast<SQLLEN>(room * 2)}},
        {"small after small", u"c", ReadOutcome::Value, {512}},
        {"null", std::nullopt, ReadOutcome::Null, {512}},
        {"large again, into the room it has", pattern(600), ReadOutcome::Value, {512, (600 - 255 + 1) * 2}},
        {"empty", u"", ReadOutcome::Value, {static_cast<SQLLEN>(601 * 2)}},
    };
    // The rows depend on their order, as each offer follows from the value before it. The last row
    // is offered 601 units, what the 600-unit value needed, and not the 701 the buffer has.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeColumn column(row.value);
        EXPECT_EQ(read_wide_value(buffer, length, column), row.outcome);
        // After NULL the length must be 0, or the text of the row before would be taken for this
        // one.
        EXPECT_EQ(text_of(buffer, length), row.value.value_or(u""));
        EXPECT_EQ(column.offered, row.offered);
        EXPECT_EQ(buffer.size(), room);
    }
}

TEST(WideReader, DriverErrorIsReportedAsFailure) {
    std::vector<SQLWCHAR> buffer;
    std::size_t length = 0;
    int calls = 0;
    // Delivers 255 of 1000 announced units and then fails, so a partial text is already in the
    // buffer when the error comes.
    auto failing = [&](SQLWCHAR* out, SQLLEN, SQLLEN* indicator) -> SQLRETURN {
        if (++calls == 1) {  // first part fine, second fails
            for (int i = 0; i < 255; ++i) out[i] = u'x';
            out[255] = 0;
            *indicator = 2000;
            return SQL_SUCCESS_WITH_INFO;
        }
        return SQL_ERROR;
    };
    EXPECT_EQ(read_wide_value(buffer, length, failing), ReadOutcome::Failed);
    // The error ends the read at once, with no further call.
    EXPECT_EQ(calls, 2);
}

}  // namespace
