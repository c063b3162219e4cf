/*
 * Checks that a TokenState gives back exactly the bytes last stored, and that threads can replace
 * and read one state at the same time without a lock of their own.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "commands/utility/token_state.hpp"

using namespace tabulexa::commands;

namespace {

TEST(Token, StartsEmptyAndTheLastSetWins) {
    TokenState state;
    EXPECT_EQ(get_token(state), "");
    const std::string tokens[] = {
        "42|abcDEF",
        "ελληνικά \"quoted\" back\\slash \n 😀",
        std::string(1 << 20, 't'),
        std::string("nul\0inside", 10),
        "",
    };
    for (const auto& token : tokens) {
        set_token(state, token);
        EXPECT_EQ(get_token(state), token);
    }
}

TEST(Token, ConcurrentReplacementsAndCopiesNeverTear) {
    TokenState state;
    const std::string a(4096, 'a'), b(8192, 'b');
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                // Odd threads write, even ones read. a and b differ in length and letter, so a
                // half-replaced token would match none of the three allowed values.
                if (t % 2) {
                    set_token(state, i % 2 ? a : b);
                } else {
                    const std::string seen = get_token(state);
                    ASSERT_TRUE(seen.empty() || seen == a || seen == b);
                }
            }
        });
    }
    for (auto& th : threads) th.join();
}

}  // namespace
