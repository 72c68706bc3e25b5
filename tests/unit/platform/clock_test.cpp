/*
 * Checks the millisecond tick clock. tickDiff and tickReached compare 32-bit ticks correctly
 * across the wrap. setTickSource installs a CManualClock that moves only through advance or
 * sleepMs, and passing nullptr restores the system clock.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

TEST(Clock, SystemTickStartsAboveZeroAndDoesNotGoBack) {
    uint32_t first = tickMs();
    EXPECT_GT(first, 0u);
    sleepMs(2);
    uint32_t second = tickMs();
    EXPECT_GE(tickDiff(second, first), 2);
}

TEST(Clock, ComparisonsSurviveTheWrap) {
    const uint32_t nearWrap = 0xFFFFFFF0u;
    const uint32_t deadline = nearWrap + 0x20; // wraps to 0x10
    EXPECT_FALSE(tickReached(nearWrap, deadline));
    EXPECT_FALSE(tickReached(0x0Fu, deadline));
    EXPECT_TRUE(tickReached(0x10u, deadline));
    EXPECT_TRUE(tickReached(0x11u, deadline));
    // tickDiff is signed: 0x10 minus 0xFFFFFFF0 wraps to +0x20, and the reverse order gives -0x20.
    EXPECT_EQ(tickDiff(0x10u, nearWrap), 0x20);
    EXPECT_EQ(tickDiff(nearWrap, 0x10u), -0x20);
}

TEST(Clock, ManualClockReplacesTheSystemClock) {
    CManualClock clock(500);
    setTickSource(&clock);
    EXPECT_EQ(tickMs(), 500u);
    clock.advance(250);
    EXPECT_EQ(tickMs(), 750u);
    sleepMs(100); // a test clock advances instead of sleeping
    EXPECT_EQ(tickMs(), 850u);
    setTickSource(nullptr);
}

} // namespace
} // namespace tolvane
