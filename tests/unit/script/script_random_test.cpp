/*
 * Tests CScriptRandom: draw returns the Mersenne twister's output modulo 65536, and reseeding
 * restarts that sequence. drawInRange stays within bounds for ordinary, single, empty and reversed
 * ranges, never exceeds low + 65535 on wide ones, and never traps on overflowing ones.
 */
#include "script/script_random.h"

#include <gtest/gtest.h>

#include <climits>

using namespace tolvane;

TEST(ScriptRandom, DrawsTheTwisterOutputModulo65536) {
    CScriptRandom random;            // the twister's standard seed 5489
    EXPECT_EQ(random.draw(), 47964); // 3499211612 % 65536
    EXPECT_EQ(random.draw(), 581869302 % 65536);
    // Reseeding with the default seed restarts the sequence, so the first draw repeats.
    random.seed(5489);
    EXPECT_EQ(random.draw(), 47964);
}

TEST(ScriptRandom, RangesStayInsideAndNeverTrap) {
    CScriptRandom random(7);
    for (int i = 0; i < 2000; ++i) {
        int32_t v = random.drawInRange(-3, 3);
        EXPECT_GE(v, -3);
        EXPECT_LE(v, 3);
        EXPECT_EQ(random.drawInRange(5, 5), 5);
        EXPECT_EQ(random.drawInRange(5, 4), 5);   // empty: the width is 0
        v = random.drawInRange(INT_MIN, INT_MAX); // the width overflows 32 bits
        // A draw is below 65536, so the result can reach at most INT_MIN + 65535.
        EXPECT_LE(v, INT_MIN + 65535);
        v = random.drawInRange(INT_MAX - 1, INT_MAX);
        EXPECT_GE(v, INT_MAX - 1);
        v = random.drawInRange(INT_MIN, INT_MIN);
        EXPECT_EQ(v, INT_MIN);
        v = random.drawInRange(10, 5); // reversed: 10 + draw % 4
        EXPECT_GE(v, 10);
        EXPECT_LE(v, 13);
        v = random.drawInRange(INT_MAX, INT_MIN); // reversed and overflowing: wraps, never traps
        (void)v;
    }
}

TEST(ScriptRandom, WideRangesNeverExceedLowPlus65535) {
    CScriptRandom random(11);
    for (int i = 0; i < 1000; ++i) {
        // The width 999901 exceeds any draw, so values stay within 100 to 65635.
        int32_t v = random.drawInRange(100, 1000000);
        EXPECT_GE(v, 100);
        EXPECT_LE(v, 100 + 65535);
    }
}
