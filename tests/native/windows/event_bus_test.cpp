/*
 * Checks how events find their listeners. A listener is registered with the window that owns it,
 * an event name, an optional target window, a handler number and a preventable flag; the tests
 * compare the owner and handler of the deliveries that the bus returns. Broadcasts go by name
 * alone, while to_window also looks at target and owner. The later tests cover the parts around
 * the bus: stamping the sender on a payload, checking names and targets, and building the event
 * message.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "window/event_bus.hpp"

using namespace shell::windows;
using nlohmann::json;

namespace {
// Sorted, so the tests do not depend on the order in which the bus returns deliveries. Handler 1
// of main becomes "main#1".
std::vector<std::string> owners(std::vector<Delivery> d) {
    std::vector<std::string> out;
    for (auto& x : d) out.push_back(x.owner + "#" + std::to_string(x.handler));
    std::sort(out.begin(), out.end());
    return out;
}
}  // namespace

TEST(EventBus, BroadcastReachesEveryListenerOfTheNameSenderIncluded) {
    EventBus bus;
    bus.listen("main", "categories-updated", std::nullopt, 1, false);
    bus.listen("window-1", "categories-updated", std::nullopt, 2, false);
    bus.listen("window-2", "targets-updated", std::nullopt, 3, false);
    // a handle that main keeps on window-1 still hears broadcasts ("close-app")
    bus.listen("main", "close-app", std::string("window-1"), 4, false);
    EXPECT_EQ(owners(bus.broadcast("categories-updated")), (std::vector<std::string>{"main#1", "window-1#2"}));
    EXPECT_EQ(owners(bus.broadcast("close-app")), (std::vector<std::string>{"main#4"}));
    // Names are compared with case.
    EXPECT_TRUE(bus.broadcast("Categories-updated").empty());
}

// A listener with a target is reached when that target is the window; one without a target when
// its owner is. For window-1 that gives 1 and 3 by target and 2 by owner, while 4 and 5 concern
// window-2.
TEST(EventBus, WindowDeliveryReachesTargetedHandlesAndTheWindowsOwnPage) {
    EventBus bus;
    bus.listen("main", kResized, std::string("window-1"), 1, false);   // main's handle on window-1
    bus.listen("window-1", kResized, std::nullopt, 2, false);          // window-1's own page, no target
    bus.listen("window-1", kResized, std::string("window-1"), 3, false);
    bus.listen("window-2", kResized, std::nullopt, 4, false);          // another window: not reached
    bus.listen("main", kResized, std::string("window-2"), 5, false);
    EXPECT_EQ(owners(bus.to_window(kResized, "window-1")),
              (std::vector<std::string>{"main#1", "window-1#2", "window-1#3"}));
    EXPECT_EQ(owners(bus.to_window(kResized, "window-2")), (std::vector<std::string>{"main#5", "window-2#4"}));
}

TEST(EventBus, UnlistenAndDropOwnerRemoveOnlyTheirOwn) {
    EventBus bus;
    auto a = bus.listen("main", "e", std::nullopt, 1, false);
    auto b = bus.listen("window-1", "e", std::nullopt, 2, false);
    EXPECT_NE(a, b);
    bus.unlisten("window-1", a);  // not window-1's listener: stays
    EXPECT_EQ(bus.broadcast("e").size(), 2u);
    bus.unlisten("main", a);
    bus.unlisten("main", 999);  // unknown: fine
    EXPECT_EQ(owners(bus.broadcast("e")), (std::vector<std::string>{"window-1#2"}));
    bus.listen("main", "e", std::string("window-1"), 3, false);
    // Handler 3 targets window-1 but belongs to main. Dropping window-1 goes by owner, so 2
    // disappears and 3 stays.
    bus.drop_owner("window-1");
    EXPECT_EQ(owners(bus.broadcast("e")), (std::vector<std::string>{"main#3"}));
}

TEST(EventBus, PreventableCloseListenersAreFoundPerWindow) {
    EventBus bus;
    bus.listen("main", kCloseRequested, std::string("knowledge-base-window"), 1, false);
    EXPECT_FALSE(bus.has_preventable(kCloseRequested, "knowledge-base-window"));
    bus.listen("window-1", kCloseRequested, std::string("window-1"), 2, true);
    // The flag counts together with the event name and the window: handler 1 did not set it, and
    // handler 2 set it for window-1's close only.
    EXPECT_TRUE(bus.has_preventable(kCloseRequested, "window-1"));
    EXPECT_FALSE(bus.has_preventable(kCloseRequested, "main"));
    EXPECT_FALSE(bus.has_preventable(kResized, "window-1"));
}

// The label is replaced only in an object that has both "label" and "data": window-9 with data
// becomes window-2, while window-3 without data stays. Other values pass unchanged.
TEST(EventBus, SenderStampReplacesLabelOfDataPayloadsOnly) {
    struct Case {
        json in, out;
    } cases[] = {
        {{{"label", "main"}, {"data", json::array()}}, {{"label", "window-2"}, {"data", json::array()}}},
        {{{"label", "window-9"}, {"data", {{"id", 1}}}}, {{"label", "window-2"}, {"data", {{"id", 1}}}}},
        {{{"label", "window-3"}}, {{"label", "window-3"}}},  // close-subwindow names a slot
        {{{"data", 1}}, {{"data", 1}}},
        {json(nullptr), json(nullptr)},
        {json("text"), json("text")},
        {json::array({1, 2}), json::array({1, 2})},
    };
    for (const auto& c : cases) EXPECT_EQ(stamp_sender(c.in, "window-2"), c.out) << c.in.dump();
}

TEST(EventNames, AllowedCharactersAndTargets) {
    for (const char* ok : {"close-app", "categories-updated", "tabulexa://resize", "a_b:c/d", "X9"})
        EXPECT_TRUE(valid_event_name(ok)) << ok;
    for (const char* bad : {"", "with space", "ünï", "a.b", "a\"b", "x;y"}) EXPECT_FALSE(valid_event_name(bad)) << bad;

    struct Case {
        json value;
        std::optional<std::string> label;
        bool error;
    } cases[] = {
        {json(nullptr), std::nullopt, false},
        {{{"kind", "Any"}}, std::nullopt, false},
        {{{"kind", "Window"}, {"label", "window-1"}}, "window-1", false},
        {{{"kind", "WebviewWindow"}, {"label", "main"}}, "main", false},
        {json("window-3"), "window-3", false},
        {json(5), std::nullopt, true},
        {{{"kind", "Window"}}, std::nullopt, true},
    };
    // Two layers: !target is a refused value, while an accepted one may still hold no label. Null
    // and kind "Any" mean no label, a plain string is the label itself, and kind "Window" without
    // a label is refused.
    for (const auto& c : cases) {
        auto target = parse_target(&c.value);
        ASSERT_EQ(!target, c.error) << c.value.dump();
        if (target) EXPECT_EQ(*target, c.label) << c.value.dump();
        else EXPECT_EQ(target.error().message, "invalid target: " + c.value.dump());
    }
    // A null pointer counts like JSON null.
    EXPECT_EQ(parse_target(nullptr).value(), std::nullopt);
}

TEST(EventMessage, CarriesNameIdPayloadAndSource) {
    EXPECT_EQ(event_message("e", 7, {{"a", 1}}, std::string("main")),
              (json{{"event", "e"}, {"id", 7}, {"payload", {{"a", 1}}}, {"source", "main"}}));
    EXPECT_EQ(event_message(kDestroyed, 1, nullptr, std::nullopt)["source"], json(nullptr));
}
