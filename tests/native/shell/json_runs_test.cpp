// Cut points of a large JSON array: runs of whole elements, cut only between elements at the top
// level, and no runs for a text that is not one array.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "json_runs.hpp"

using shell::web_process::array_runs;

namespace {

// The runs as texts; "-" when there are none.
std::vector<std::string> runs_of(std::string_view text, std::size_t run_bytes) {
    const auto runs = array_runs(text, run_bytes);
    if (!runs) return {"-"};
    std::vector<std::string> out;
    for (const auto& run : *runs) out.emplace_back(text.substr(run.begin, run.end - run.begin));
    return out;
}

using Texts = std::vector<std::string>;

}  // namespace

TEST(ArrayRuns, CutOnlyBetweenTopLevelElements) {
    const struct {
        std::string_view text;
        std::size_t run_bytes;
        Texts runs;
    } cases[] = {
        {"[1,2,3]", 100, {"1,2,3"}},
        {" \n[1,2,3]\t\r\n ", 1, {"1", "2", "3"}},
        {"[10,20,30,40]", 4, {"10,20", "30,40"}},
        {"[]", 1, {""}},
        {"[ ]", 1, {" "}},
        // commas and brackets inside strings and nested values are not cut points
        {R"(["a,b","c]d",{"e":[1,2]},[3,[4]]])", 1, {R"("a,b")", R"("c]d")", R"({"e":[1,2]})", "[3,[4]]"}},
        // an escaped quote does not end its string; an escaped backslash before a quote does
        {R"(["x\",y","z\\",1])", 1, {R"("x\",y")", R"("z\\")", "1"}},
        {R"(["\\\",]"])", 1, {R"("\\\",]")"}},
    };
    for (const auto& c : cases) EXPECT_EQ(runs_of(c.text, c.run_bytes), c.runs) << c.text;
}

TEST(ArrayRuns, NoneForATextThatIsNotOneArray) {
    for (const std::string_view text : {
             "", "  ", "{\"a\":[1,2]}", "1", "\"[1]\"",  // not an array
             "[1,2", "[1,[2]", "[\"a]", "[\"a\\\"]",   // unclosed
             "[1]]", "[1] x", "[1][2]", "[1}",          // something after it, or a wrong close
             "[1,]", "[1, ,2]",                         // an element missing beside a cut
         }) {
        EXPECT_EQ(runs_of(text, 1), Texts{"-"}) << text;
    }
}

TEST(ArrayRuns, ALargeArrayInRunsOfAboutTheGivenSize) {
    std::string text = "[";
    for (int i = 0; i < 100000; ++i) text += (i ? "," : "") + std::string(R"({"i":)") + std::to_string(i) + R"(,"v":"[,]"})";
    text += "]";
    const auto runs = array_runs(text, 1 << 16);
    ASSERT_TRUE(runs);
    std::string joined;
    for (const auto& run : *runs) {
        EXPECT_LT(run.end - run.begin, (1u << 16) + 32u);
        joined += (joined.empty() ? "[" : ",") + text.substr(run.begin, run.end - run.begin);
    }
    EXPECT_GT(runs->size(), 20u);
    EXPECT_EQ(joined + "]", text);
}
