#include "app/fps.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

class FpsTest : public ::testing::Test {
protected:
    void SetUp() override { setTickSource(&clock); }
    void TearDown() override { setTickSource(nullptr); }
    CManualClock clock{5000};
    CFps fps{60};
};

TEST_F(FpsTest, SleepsToTheNextSlotCarryingTheFraction) {
    fps.waitFrame(); // first step only starts the schedule
    EXPECT_EQ(fps.getFrameStart(), 5000u);
    clock.advance(4);
    fps.waitFrame(); // 16.67 - 4 = 12.67 ms left: sleeps 12, carries 0.67
    EXPECT_EQ(fps.getNow(), 5016u);
    EXPECT_FALSE(fps.isLate());
    EXPECT_NEAR(fps.getCarry(), 0.6667f, 1e-3);
    clock.advance(10);
    fps.waitFrame(); // 16.67 + 0.67 - 10 = 7.33: sleeps 7
    EXPECT_EQ(fps.getNow(), 5033u);
    EXPECT_NEAR(fps.getCarry(), 0.3333f, 1e-3);
}

TEST_F(FpsTest, ALateFrameIsMarkedAndTheTargetMovesOneInterval) {
    fps.waitFrame();
    clock.advance(22); // 5 ms past the slot
    fps.waitFrame();
    EXPECT_TRUE(fps.isLate());
    EXPECT_EQ(fps.getFrameStart(), 5000u);
    EXPECT_NEAR(fps.getCarry(), 16.6667f, 1e-3);
    clock.advance(5); // 27 ms since the start, target 33.3: on time again
    fps.waitFrame();
    EXPECT_FALSE(fps.isLate());
    EXPECT_EQ(fps.getNow(), 5033u);
}

TEST_F(FpsTest, AStallOfASecondRestartsWithoutCatchUpFrames) {
    fps.waitFrame();
    clock.advance(1500);
    fps.waitFrame();
    EXPECT_FALSE(fps.isLate());
    EXPECT_EQ(fps.getFrameStart(), 6500u);
    EXPECT_EQ(fps.getCarry(), 0.0f);
    clock.advance(2);
    fps.waitFrame();
    EXPECT_FALSE(fps.isLate());
    EXPECT_EQ(fps.getNow(), 6516u);
}

TEST_F(FpsTest, MeasuringOnlyNeverSleeps) {
    fps.setNoWait(true);
    fps.waitFrame();
    fps.waitFrame();
    EXPECT_EQ(fps.getNow(), 5000u);
    EXPECT_EQ(fps.getFrameStart(), 0u);
}

} // namespace
} // namespace tolvane
