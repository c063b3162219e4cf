/*
 * Pins down the bytes that carry a working directory and an argument list from one process to
 * another. A payload joins them with bars and ends in a NUL, and a frame puts an eight-byte header
 * before it. The tests take encoding and decoding apart first, then together, then cut frames
 * short at every length. The last one checks the socket and lock paths.
 */
#include <gtest/gtest.h>

#include "single_instance/protocol.hpp"

namespace si = plugins::single_instance;

// The byte counts are spelled out because a plain literal would lose its closing NUL.
// "/w|tabulexa|" is 12 bytes, 13 with the NUL, and its last bar stands for the empty argument.
TEST(HandoverPayload, EncodesDirectoryArgumentsAndClosingNul) {
    struct Case {
        std::string cwd;
        std::vector<std::string> args;
        std::string bytes;
    } cases[] = {
        {"/home/u", {"/usr/bin/tabulexa"}, std::string("/home/u|/usr/bin/tabulexa\0", 26)},
        {"/w", {"tabulexa", "a", "b c"}, std::string("/w|tabulexa|a|b c\0", 18)},
        {"", {"tabulexa"}, std::string("|tabulexa\0", 10)},
        {"/w", {"tabulexa", ""}, std::string("/w|tabulexa|\0", 13)},
    };
    for (const auto& c : cases) {
        std::string out = si::encode_payload(c.cwd, c.args);
        EXPECT_EQ(out, c.bytes) << c.cwd;
        EXPECT_EQ(out.back(), '\0');
    }
}

// Empty input gives no arguments at all, while a bar with nothing after it gives one empty
// argument.
TEST(HandoverPayload, DecodesSplittingAtEveryBar) {
    struct Case {
        std::string bytes;
        std::string cwd;
        std::vector<std::string> args;
    } cases[] = {
        {std::string("/home/u|/usr/bin/tabulexa\0", 26), "/home/u", {"/usr/bin/tabulexa"}},
        // an argument holding "|" arrives as two; a trailing "|" gives an empty last argument
        {std::string("/w|tabulexa|x|y|\0", 17), "/w", {"tabulexa", "x", "y", ""}},
        // only the bytes up to the first NUL count
        {std::string("/w|p\0junk|more", 14), "/w", {"p"}},
        {"no-nul|p", "no-nul", {"p"}},
        {std::string("|p\0", 3), "", {"p"}},
        {"", "", {}},
    };
    for (const auto& c : cases) {
        auto h = si::decode_payload(c.bytes);
        EXPECT_EQ(h.cwd, c.cwd);
        EXPECT_EQ(h.args, c.args);
    }
}

TEST(HandoverPayload, RoundTripsGreekText) {
    std::vector<std::string> args = {"/opt/Ταμείο/tabulexa", "πελάτης"};
    auto h = si::decode_payload(si::encode_payload("/home/λογιστής", args));
    EXPECT_EQ(h.cwd, "/home/λογιστής");
    EXPECT_EQ(h.args, args);
}

// FF never occurs in UTF-8, and C3 opens a two-byte sequence that the bar cuts off. The bar must
// still split, not be swallowed with the broken character.
TEST(HandoverPayload, InvalidUtf8BecomesReplacementCharacter) {
    const std::string R = "\xEF\xBF\xBD";
    auto h = si::decode_payload("/w\xFF|arg\xC3|ok");
    EXPECT_EQ(h.cwd, "/w" + R);
    EXPECT_EQ(h.args, (std::vector<std::string>{"arg" + R, "ok"}));
}

TEST(HandoverFrame, ParsesOnlyCompleteFramesAndRefusesHugeOnes) {
    std::string payload = si::encode_payload("/w", {"p"});
    std::string frame = si::encode_frame(si::kHandoverTag, payload);
    ASSERT_EQ(frame.size(), 8 + payload.size());
    // The outer result tells a refusal, the inner one whether a frame is complete. All 13 proper
    // prefixes, from 0 to 12 bytes, must be accepted yet hold no frame.
    for (std::size_t cut = 0; cut < frame.size(); ++cut) {
        auto part = si::parse_frame(std::string_view(frame).substr(0, cut));
        ASSERT_TRUE(part) << cut;
        EXPECT_FALSE(*part) << cut;
    }
    auto f = si::parse_frame(frame + "next");
    ASSERT_TRUE(f && *f);
    EXPECT_EQ((*f)->tag, 1542u);
    EXPECT_EQ((*f)->payload, payload);
    // The length leaves out the trailing "next", so a reader knows where the following frame
    // begins.
    EXPECT_EQ((*f)->length, frame.size());

    std::string huge = si::encode_frame(7, "");
    // Four FF bytes make the largest length in either byte order; it must be refused, not treated
    // as a frame still to be completed.
    huge[4] = huge[5] = huge[6] = huge[7] = '\xFF';
    EXPECT_FALSE(si::parse_frame(huge));
}

TEST(HandoverEndpoint, NamesFromIdentifier) {
    auto e = si::endpoint_for("/run/user/1000", "gr.velquor.tabulexa");
    EXPECT_EQ(e.socket_path, "/run/user/1000/gr.velquor.tabulexa-sim");
    EXPECT_EQ(e.lock_path, "/run/user/1000/gr.velquor.tabulexa-sim.lock");
    EXPECT_EQ(si::endpoint_for("/tmp/x/", "id").socket_path, "/tmp/x/id-sim");
}
