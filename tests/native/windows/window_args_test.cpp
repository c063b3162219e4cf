/*
 * Checks how JSON arguments become a window configuration, and which window a call is aimed at.
 * parse_create is tried with a full set of options, with addresses and labels that decide about
 * bridge and frame, with bad values, and with missing or null ones. Success is read through the
 * result, and failure through its error message. target_label is checked for its fallback to the
 * caller's label and for its refusal of a wrong type.
 */
#include <gtest/gtest.h>

#include "window/window_args.hpp"

using namespace shell::windows;
using nlohmann::json;

TEST(CreateOptions, CustomerWindowAsTheFrontEndSendsIt) {
    json args = {{"options",
                  {{"label", "window-1"}, {"url", "/customer/00123"}, {"title", "ΑΛΦΑ ΑΕ - Tabulexa"},
                   {"width", 1920}, {"height", 1080}, {"minWidth", 1280}, {"minHeight", 720},
                   {"decorations", false}, {"resizable", true}, {"maximizable", true}, {"minimizable", true},
                   {"dragDropEnabled", true}}}};
    auto r = parse_create(args);
    ASSERT_TRUE(r) << r.error().message;
    const auto& c = r->config;
    EXPECT_EQ(c.label, "window-1");
    EXPECT_EQ(c.url, "/customer/00123");
    EXPECT_EQ(c.title, "ΑΛΦΑ ΑΕ - Tabulexa");
    EXPECT_EQ(c.width, 1920);
    EXPECT_EQ(c.height, 1080);
    EXPECT_EQ(c.min_width, 1280);
    EXPECT_EQ(c.min_height, 720);
    // No maxWidth was sent, so the limit stays unset instead of taking some default number.
    EXPECT_FALSE(c.max_width);
    EXPECT_FALSE(c.decorations);
    EXPECT_TRUE(c.resizable && c.maximizable && c.minimizable && c.drag_drop_enabled);
    EXPECT_TRUE(r->options.bridge);
}

TEST(CreateOptions, BridgeAndFrameByAddressAndLabel) {
    struct Case {
        json options;
        bool bridge;
        bool decorations;
    } cases[] = {
        {{{"label", "window-2"}}, true, true},  // defaults: index.html
        {{{"label", "window-2"}, {"url", "tabulexa://localhost/customer/1"}, {"decorations", false}}, true, false},
        {{{"label", "window-2"}, {"url", "https://example.org/"}, {"decorations", false}}, false, false},
        {{{"label", "window-2"}, {"url", "HTTP://example.org/"}}, false, true},
        // the knowledge base never gets the bridge and always has the system frame
        {{{"label", "knowledge-base-window"}, {"url", "https://www.example.org"}, {"decorations", false}}, false, true},
        {{{"label", "knowledge-base-window"}, {"url", "index.html"}}, false, true},
    };
    for (const auto& c : cases) {
        auto r = parse_create({{"options", c.options}});
        ASSERT_TRUE(r) << c.options.dump() << ": " << r.error().message;
        EXPECT_EQ(r->options.bridge, c.bridge) << c.options.dump();
        EXPECT_EQ(r->config.decorations, c.decorations) << c.options.dump();
    }
}

// A missing label, one with a space and one of the wrong type share one error text. Options of a
// wrong type are named in theirs. Width 0 is a valid number and so fails as a size, while
// minHeight -1 is reported against the option itself.
TEST(CreateOptions, RefusesBadOptionsWithAClearText) {
    struct Case {
        json args;
        std::string error;
    } cases[] = {
        {json::array(), "invalid args: expected an object with `options`"},
        {{{"options", {{"url", "/x"}}}}, "invalid window label"},
        {{{"options", {{"label", "a b"}}}}, "invalid window label"},
        {{{"options", {{"label", 5}}}}, "invalid window label"},
        {{{"options", {{"label", "w"}, {"url", "javascript:alert(1)"}}}}, "scheme javascript not allowed"},
        {{{"options", {{"label", "w"}, {"url", "file:///etc/passwd"}}}}, "scheme file not allowed"},
        {{{"options", {{"label", "w"}, {"url", 3}}}}, "invalid window option `url`"},
        {{{"options", {{"label", "w"}, {"width", "wide"}}}}, "invalid window option `width`"},
        {{{"options", {{"label", "w"}, {"minHeight", -1}}}}, "invalid window option `minHeight`"},
        {{{"options", {{"label", "w"}, {"width", 0}}}}, "invalid window size"},
        {{{"options", {{"label", "w"}, {"resizable", "yes"}}}}, "invalid window option `resizable`"},
        {{{"options", {{"label", "w"}, {"title", false}}}}, "invalid window option `title`"},
    };
    for (const auto& c : cases) {
        auto r = parse_create(c.args);
        ASSERT_FALSE(r) << c.args.dump();
        // The expected text need only occur somewhere in the message, so wording around it may
        // change without breaking the test.
        EXPECT_NE(r.error().message.find(c.error), std::string::npos) << c.args.dump() << " -> " << r.error().message;
    }
}

// The options may also stand at the top level, without the `options` wrapper. A null counts as not
// given: url falls back to index.html and title to an empty text, just as the absent width gives
// 800.
TEST(CreateOptions, FlatArgumentsAndNullsKeepDefaults) {
    auto r = parse_create({{"label", "w"}, {"url", nullptr}, {"title", nullptr}, {"maximizable", nullptr}});
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->config.url, "index.html");
    EXPECT_EQ(r->config.title, "");
    EXPECT_TRUE(r->config.maximizable);
    EXPECT_EQ(r->config.width, 800);
}

// A missing label and a null one both mean the caller's own window. A number is refused instead of
// falling back, so a malformed call can't act on the calling window by mistake.
TEST(TargetLabel, DefaultsToTheCallingWindow) {
    EXPECT_EQ(target_label(json::object(), "window-3").value(), "window-3");
    EXPECT_EQ(target_label({{"label", nullptr}}, "main").value(), "main");
    EXPECT_EQ(target_label({{"label", "window-1"}}, "main").value(), "window-1");
    auto refused = target_label({{"label", 1}}, "main");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "invalid args `label`: expected a text");
}
