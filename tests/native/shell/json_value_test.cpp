// The extension's value of a JSON text: what JSON.parse makes of it, whether the text is parsed
// whole or an array run by run, and no value for a text JSON.parse refuses, a NUL in it included
// (the parser is handed C strings, which a NUL would cut short).
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "json_value.hpp"

using shell::web_process::json_value_of;

namespace {

class JsonValue : public ::testing::Test {
protected:
    void SetUp() override { context_ = jsc_context_new(); }
    void TearDown() override { g_object_unref(context_); }

    // The value as JSON text, or "-" for none.
    std::string ours(const std::string& text, std::size_t run_bytes, std::vector<std::size_t>* offsets = nullptr) {
        const auto parsed = [&](std::size_t at) {
            if (offsets) offsets->push_back(at);
        };
        JSCValue* value = json_value_of(context_, text, parsed, run_bytes);
        if (!value) return "-";
        char* json = jsc_value_to_json(value, 0);
        std::string out = json ? json : "?";
        g_free(json);
        g_object_unref(value);
        return out;
    }
    // JSON.parse's value of the same text as JSON text, or "-" when it throws.
    std::string expected(const std::string& text) {
        GBytes* bytes = g_bytes_new(text.data(), text.size());
        JSCValue* string = jsc_value_new_string_from_bytes(context_, bytes);
        g_bytes_unref(bytes);
        jsc_context_set_value(context_, "text", string);
        g_object_unref(string);
        const char* script = "(() => { try { return JSON.stringify(JSON.parse(text)); } catch { return '-'; } })()";
        JSCValue* result = jsc_context_evaluate(context_, script, -1);
        char* out = jsc_value_to_string(result);
        std::string s = out;
        g_free(out);
        g_object_unref(result);
        return s;
    }

    JSCContext* context_ = nullptr;
};

using namespace std::string_literals;

}  // namespace

TEST_F(JsonValue, WhatJsonParseMakesOfTheTextWholeOrInRuns) {
    const std::string texts[] = {
        "[1,2,3]", "[]", " [ ] ", R"( [ {"a":[1,{"b":"x,]\"y"}]}, "\u0000", 2.5e3, null, true ] )",
        R"(["Ισολογισμός 😀", "\u2028"])", R"({"a":[1,2],"b":"}"})", R"("s")", "12",
        // refused
        "[1,2", "[1,]", "[1,,2]", R"({"a":1} x)", "[1] 2", "[1}", R"(["\x"])", "",
        // a NUL: inside a string, between elements, after the array, after an object
        "[1,\"a\0b\",3]"s, "[1,2,\0 3]"s, "[\"x\",\"y\"]\0]"s, "{\"a\":1}\0{\"b\":2}"s, "\0"s,
    };
    for (const std::string& text : texts) {
        const std::string want = expected(text);
        for (const std::size_t run_bytes : {std::size_t{1}, std::size_t{4}, std::size_t{1} << 20}) {
            EXPECT_EQ(ours(text, run_bytes), want) << text << " in runs of " << run_bytes;
        }
    }
}

TEST_F(JsonValue, ALargeArrayIsGivenBackBehindTheParserAndJoinedWhole) {
    std::string text = "[";
    for (int i = 0; i < 20000; ++i) text += (i ? "," : "") + R"({"i":)"s + std::to_string(i) + R"(,"v":"[,]\"Σ"})";
    text += "]";
    std::vector<std::size_t> offsets;
    EXPECT_EQ(ours(text, 1 << 12, &offsets), expected(text));
    ASSERT_GT(offsets.size(), 50u);
    for (std::size_t k = 1; k < offsets.size(); ++k) EXPECT_GT(offsets[k], offsets[k - 1]);
    EXPECT_EQ(offsets.back(), text.size() - 1);  // all of it but the closing bracket

    // A NUL in the last run leaves no value, after every earlier run was parsed.
    std::string broken = text;
    broken[broken.size() - 5] = '\0';
    offsets.clear();
    EXPECT_EQ(ours(broken, 1 << 12, &offsets), "-");
    EXPECT_GT(offsets.size(), 50u);
}
