#include "database/manager/reply_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

using namespace tabulexa::db;

namespace {

// Pieces of changing length and content, so that a byte lost or moved at any growth shows.
std::string piece(int i) {
    std::string s(static_cast<std::size_t>(i * 7919 % 6007), static_cast<char>('a' + i % 26));
    s += std::to_string(i);
    return s;
}

TEST(ReplyText, KeepsEveryByteWhileGrowingFromSmallToManyMebibytes) {
    // Two replies grown in turn, so that neither can always grow where it lies.
    ReplyText first, second;
    std::string expected_first, expected_second;
    for (int i = 0; expected_first.size() < 24 * ReplyText::kMappedFrom; ++i) {
        const std::string p = piece(i);
        first.append(p);
        expected_first += p;
        const std::u16string wide = u"Ισολογισμός 😀 " + std::u16string(p.begin(), p.end());
        second.append_utf16(wide);
        expected_second += "Ισολογισμός 😀 " + p;
        if (i % 997 == 0) {
            ASSERT_EQ(first.view(), expected_first) << "after piece " << i;
        }
    }
    EXPECT_EQ(first.view(), expected_first);
    EXPECT_EQ(second.view(), expected_second);

    ReplyText moved;
    moved = std::move(second);
    EXPECT_TRUE(second.empty());
    ReplyText::Released released = moved.release();
    EXPECT_TRUE(moved.empty());
    moved.append("next");  // the released block is no longer the text's
    EXPECT_EQ(std::string_view(released.data, released.size), expected_second);
    auto owner = std::move(released.owner);
    first = ReplyText("x");
    EXPECT_EQ(first.view(), "x");
    EXPECT_EQ(std::string_view(released.data, released.size), expected_second);
}

TEST(ReplyText, ReleasedSmallAndEmptyTextsStayReadable) {
    ReplyText small("[]");
    ReplyText::Released a = small.release();
    EXPECT_EQ(std::string_view(a.data, a.size), "[]");
    ReplyText none;
    ReplyText::Released b = none.release();
    EXPECT_EQ(std::string_view(b.data, b.size), "");
}

}  // namespace
