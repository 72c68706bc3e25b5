#include "app/fps.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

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

// A clock whose next sleep, or the next frame's work, is held up by a stall, as SIGSTOP or a suspended
// laptop does to the process.
class CStallingClock : public CManualClock {
public:
    using CManualClock::CManualClock;
    void sleep(uint32_t ms) override {
        CManualClock::sleep(overlapping ? std::max(ms, sleepStall) : ms + sleepStall);
        sleepStall = 0;
    }
    uint32_t sleepStall = 0;
    bool overlapping = false; // the stall begins with the sleep, which then ends with it
};

struct SStall {
    const char* where;
    uint32_t inSleep;
    uint32_t inWork;
    bool burst; // catch-up frames follow
    bool overlapping = false;
};

class FpsStallTest : public ::testing::TestWithParam<SStall> {};

TEST_P(FpsStallTest, AStallOfASecondOrMoreIsFollowedByNoBurst) {
    const SStall& stall = GetParam();
    CStallingClock clock{5000};
    setTickSource(&clock);
    CFps fps{60};
    // Frames whose logic takes 2 ms, paced for a while, then one stalled frame.
    auto frame = [&] {
        fps.waitFrame();
        clock.advance(2);
    };
    for (int i = 0; i < 10; ++i) frame();
    clock.sleepStall = stall.inSleep;
    clock.overlapping = stall.overlapping;
    frame();
    clock.advance(stall.inWork);
    // A frame that starts less than a slot after the one before is caught up, not paced.
    int caughtUp = 0;
    for (int i = 0; i < 100; ++i) {
        const uint32_t before = fps.getNow();
        frame();
        if (fps.getNow() - before < 15) ++caughtUp;
    }
    setTickSource(nullptr);
    if (stall.burst)
        EXPECT_GT(caughtUp, 2) << stall.where;
    else
        EXPECT_LE(caughtUp, 1) << stall.where; // the restart itself runs at once
}

INSTANTIATE_TEST_SUITE_P(
    Stalls, FpsStallTest,
    ::testing::Values(
        SStall{"1.5 s in the sleep", 1500, 0, false}, SStall{"10 s in the sleep", 10000, 0, false},
        SStall{"1.5 s in the work", 0, 1500, false},
        SStall{"0.6 s in the sleep, 0.6 s in the work", 600, 600, false},
        SStall{"1.0 s in the sleep", 1000, 0, false}, SStall{"1.01 s in the sleep", 1010, 0, false},
        SStall{"1.03 s in the sleep", 1030, 0, false}, SStall{"1.0 s in the work", 0, 1000, false},
        SStall{"1.0 s that the sleep lies in", 1000, 0, false, true},
        SStall{"1.0 s that the sleep lies in, then 0.5 s", 1500, 0, false, true},
        SStall{"0.1 s in the sleep is caught up", 100, 0, true},
        SStall{"0.98 s in the sleep is caught up", 980, 0, true},
        SStall{"0.98 s that the sleep lies in is caught up", 980, 0, true, true}));

// Frames whose logic takes work ms, and whose drawing takes 2 ms more, for ten seconds of the clock.
struct SSlowGame {
    uint32_t workMs;
    bool unseen; // the window is minimised
    bool everyFrameDrawn;
};

class FpsSlowGameTest : public ::testing::TestWithParam<SSlowGame> {};

TEST_P(FpsSlowGameTest, ThePictureKeepsMovingWhenTheLogicRunsPastItsSlot) {
    const SSlowGame& game = GetParam();
    CManualClock clock{5000};
    setTickSource(&clock);
    CFps fps{60};
    fps.setUnseen(game.unseen);
    int logic = 0, drawn = 0, skippedInARow = 0, longestSkipped = 0;
    while (clock.now() - 5000 < 10000) {
        fps.waitFrame();
        clock.advance(game.workMs);
        ++logic;
        if (fps.isLate()) {
            longestSkipped = std::max(longestSkipped, ++skippedInARow);
            continue;
        }
        skippedInARow = 0;
        clock.advance(2);
        ++drawn;
    }
    setTickSource(nullptr);
    const std::string where = std::to_string(game.workMs) + " ms of work";
    if (game.everyFrameDrawn) {
        EXPECT_EQ(drawn, logic) << where;
        EXPECT_NEAR(logic, 600, 2) << where; // on its slots
    } else if (game.unseen) {
        // Minimised, only the logic's pace matters: late frames are never drawn, only the frames that pacing
        // starts over with (about one a second).
        EXPECT_LE(drawn, 10 * 2) << where;
    } else {
        EXPECT_LE(longestSkipped, CFps::kMaxSkippedDraws) << where;
        EXPECT_GE(drawn * (CFps::kMaxSkippedDraws + 1), logic) << where;
    }
}

INSTANTIATE_TEST_SUITE_P(Work, FpsSlowGameTest,
                         ::testing::Values(SSlowGame{10, false, true}, SSlowGame{17, false, false},
                                           SSlowGame{20, false, false}, SSlowGame{30, false, false},
                                           SSlowGame{20, true, false}));

// The loop sleeps while idle and starts the schedule again when it wakes. Frames that were still behind their
// slots when it went idle (logic that ran past them, which the frames after catch up) owe nothing to the
// schedule that starts then: the second frame after the wake waits one slot, not the lag that was left.
TEST_F(FpsTest, AScheduleStartedAgainAfterAnIdleWaitOwesNothingToTheOneBefore) {
    fps.waitFrame();
    for (int i = 0; i < 40; ++i) {
        clock.advance(20);
        fps.waitFrame();
    }
    fps.restart();
    clock.advance(3000);
    fps.waitFrame(); // the frame that answers what woke the loop runs at once
    EXPECT_FALSE(fps.isLate());
    clock.advance(2);
    const uint32_t before = clock.now();
    fps.waitFrame();
    EXPECT_FALSE(fps.isLate());
    EXPECT_LE(clock.now() - before, 15u) << "one slot less the work, no more";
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
