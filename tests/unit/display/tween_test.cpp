// Timing of a single tween: delay, legs, loops, yoyo turns, loop delay, late frames, finish and stop, the
// value conversions and times that wrap the 32-bit tick.
#include "display/tween.h"

#include <gtest/gtest.h>

#include <vector>

namespace tolvane {
namespace {

// Records, as doubles, every value a tween hands its setter and counts completion calls, so a test
// can check both the sequence of applied values and that completion ran exactly once.
struct STweenProbe {
    std::vector<double> values;
    int completions = 0;

    // Creates a tween wired to this probe and takes ownership of it; owned.reset deletes any tween
    // an earlier call made, so the returned pointer is valid only until the next make or the
    // probe's end.
    template <typename T> TTween<T>* make(T from, T to, uint32_t duration, uint32_t delay = 0) {
        auto* tween =
            new TTween<T>([this](T value) { values.push_back(double(value)); }, from, to, duration, delay);
        tween->setCompletion([this] { ++completions; });
        owned.reset(tween);
        return tween;
    }
    // The -12345 returned when nothing was applied keeps an expectation of 0 from passing on an
    // empty record.
    double last() const { return values.empty() ? -12345 : values.back(); }

    std::unique_ptr<ITween> owned;
};

TEST(Tween, ZeroDurationAppliesStartThenEnd) {
    STweenProbe probe;
    auto* tween = probe.make<float>(3, 7, 0);
    // With zero duration the first update applies only the start value 3 and returns false; the
    // end value 7 and the completion come at the next update, and later updates return true
    // without applying or completing again.
    EXPECT_FALSE(tween->update(500));
    EXPECT_EQ(probe.values, std::vector<double>{3});
    EXPECT_TRUE(tween->update(501));
    EXPECT_EQ(probe.values, (std::vector<double>{3, 7}));
    EXPECT_EQ(probe.completions, 1);
    EXPECT_TRUE(tween->update(502));
    EXPECT_EQ(probe.values.size(), 2u);
    EXPECT_EQ(probe.completions, 1);
}

TEST(Tween, DelayHoldsTheStartValueThroughTheStartTime) {
    STweenProbe probe;
    // The first update at 1000 fixes startTime at 1000 + 300 = 1300 and endTime at 1300 + 100 =
    // 1400; the start value holds up to 1300 itself, and 1350 is half way, 50.
    auto* tween = probe.make<float>(0, 100, 100, 300);
    for (uint32_t now : {1000u, 1100u, 1299u, 1300u}) {
        EXPECT_FALSE(tween->update(now));
        EXPECT_EQ(probe.last(), 0) << now;
    }
    EXPECT_EQ(tween->startTime, 1300u);
    EXPECT_EQ(tween->endTime, 1400u);
    EXPECT_FALSE(tween->update(1350));
    EXPECT_EQ(probe.last(), 50);
    EXPECT_TRUE(tween->update(1400));
    EXPECT_EQ(probe.last(), 100);
    EXPECT_EQ(probe.completions, 1);
}

TEST(Tween, LoopsRestartFromTheStartAndCompleteOnce) {
    STweenProbe probe;
    auto* tween = probe.make<float>(0, 100, 100);
    // loopCount 2 gives three legs in all, each starting over from 0, with completion only when
    // the third ends.
    tween->loopCount = 2;
    tween->update(1000);
    // Each frame lands at the end of a leg exactly, so every further leg starts at that frame.
    EXPECT_FALSE(tween->update(1050));
    EXPECT_EQ(probe.last(), 50);
    EXPECT_FALSE(tween->update(1100)); // second leg starts
    EXPECT_EQ(probe.last(), 0);
    EXPECT_FALSE(tween->update(1150));
    EXPECT_EQ(probe.last(), 50);
    EXPECT_FALSE(tween->update(1200)); // third leg starts
    EXPECT_EQ(probe.last(), 0);
    EXPECT_EQ(probe.completions, 0);
    EXPECT_TRUE(tween->update(1300));
    EXPECT_EQ(probe.last(), 100);
    EXPECT_EQ(probe.completions, 1);
}

TEST(Tween, YoyoRunsBackAndEndsAtTheFirstStart) {
    STweenProbe probe;
    auto* tween = probe.make<float>(0, 100, 100);
    tween->yoyoCount = 1;
    tween->update(1000);
    EXPECT_FALSE(tween->update(1100)); // turn: the second leg runs from 100 to 0
    EXPECT_EQ(probe.last(), 100);
    // 1125 is a quarter into the returning leg: 100 - 25 = 75.
    EXPECT_FALSE(tween->update(1125));
    EXPECT_EQ(probe.last(), 75);
    EXPECT_TRUE(tween->update(1200));
    EXPECT_EQ(probe.last(), 0);
    EXPECT_EQ(probe.completions, 1);
}

TEST(Tween, LoopsAreUsedBeforeYoyoTurns) {
    STweenProbe probe;
    auto* tween = probe.make<float>(0, 100, 100);
    tween->loopCount = 1;
    tween->yoyoCount = 1;
    tween->update(1000);
    tween->update(1100); // loop leg: 0 -> 100
    EXPECT_EQ(probe.last(), 0);
    tween->update(1200); // yoyo leg: 100 -> 0
    EXPECT_EQ(probe.last(), 100);
    EXPECT_TRUE(tween->update(1300));
    EXPECT_EQ(probe.last(), 0);
}

TEST(Tween, LateFramesKeepThePhaseOrRestartTheLeg) {
    STweenProbe probe;
    auto* tween = probe.make<float>(0, 100, 100);
    // loopCount -1 loops without end and is never counted down.
    tween->loopCount = -1;
    tween->update(1000);
    // 30 ms late: the next leg is already 30 ms in.
    EXPECT_FALSE(tween->update(1130));
    // startTime moves to the previous endTime, 1100, rather than to the frame time, which is what
    // keeps the phase.
    EXPECT_EQ(tween->startTime, 1100u);
    EXPECT_EQ(probe.last(), 30);
    // 150 ms late (more than a leg): the next leg starts at this frame.
    EXPECT_FALSE(tween->update(1350));
    // The leg from 1100 to 1200 is overshot by 150 ms, more than the 100 ms duration, so the new
    // leg starts at the frame, 1350, with value 0.
    EXPECT_EQ(tween->startTime, 1350u);
    EXPECT_EQ(probe.last(), 0);
    EXPECT_EQ(tween->loopCount, -1);
}

TEST(Tween, LoopDelayPausesAtTheStartOfEachFurtherLeg) {
    STweenProbe probe;
    auto* tween = probe.make<float>(0, 100, 100);
    tween->loopCount = 1;
    tween->loopDelay = 50;
    tween->update(1000);
    EXPECT_FALSE(tween->update(1100));
    // The loop delay pushes the second leg's start from the end at 1100 to 1150; the start value 0
    // holds through 1150, and 1200 is half way, 50.
    EXPECT_EQ(tween->startTime, 1150u);
    EXPECT_EQ(probe.last(), 0);
    EXPECT_FALSE(tween->update(1150));
    EXPECT_EQ(probe.last(), 0);
    EXPECT_FALSE(tween->update(1200));
    EXPECT_EQ(probe.last(), 50);
    EXPECT_TRUE(tween->update(1250));
}

TEST(Tween, FinishAppliesTheValueTheRemainingLegsEndAt) {
    struct {
        int32_t yoyoCount;
        double expected;
    } cases[] = {{0, 100}, {1, 0}, {2, 100}, {3, 0}, {-1, 100}};
    for (const auto& c : cases) {
        STweenProbe probe;
        auto* tween = probe.make<float>(0, 100, 100);
        tween->yoyoCount = c.yoyoCount;
        tween->loopCount = 5; // not consulted
        tween->finish();
        EXPECT_EQ(probe.last(), c.expected) << "yoyo " << c.yoyoCount;
        EXPECT_EQ(probe.completions, 1);
        EXPECT_TRUE(tween->isFinished());
        // A second finish neither applies nor completes again, and update on a finished tween
        // returns true with still only one value recorded.
        tween->finish();
        EXPECT_EQ(probe.completions, 1);
        EXPECT_TRUE(tween->update(2000));
        EXPECT_EQ(probe.values.size(), 1u);
    }
}

TEST(Tween, StopAppliesNothingAndFinishAfterStopDoesNothing) {
    STweenProbe probe;
    auto* tween = probe.make<float>(0, 100, 100);
    tween->update(1000);
    // stop ends the tween with neither an end value nor a completion call, and a finish after it
    // adds neither.
    tween->stop();
    tween->finish();
    EXPECT_TRUE(tween->update(1050));
    EXPECT_EQ(probe.values, std::vector<double>{0});
    EXPECT_EQ(probe.completions, 0);
}

TEST(Tween, ValuesConvertToTheSettersType) {
    std::vector<int> ints;
    TTween<int> intTween([&](int v) { ints.push_back(v); }, 0, 0, 100, 0);
    // The first update applies from converted to int: -2.7 truncates toward zero to -2, and 1e12
    // clamps to the int maximum 2147483647.
    intTween.from = -2.7;
    intTween.update(1000);
    intTween.from = 1e12; // far outside int: clamped instead of undefined
    intTween.update(1000);
    EXPECT_EQ(ints, (std::vector<int>{-2, 2147483647}));

    std::vector<float> floats;
    TTween<float> floatTween([&](float v) { floats.push_back(v); }, 0.1f, 1.0f, 100, 0);
    floatTween.update(1000);
    EXPECT_EQ(floats, std::vector<float>{0.1f});
}

TEST(Tween, EasingIsAppliedInsideTheLeg) {
    STweenProbe probe;
    auto* tween = probe.make<float>(0, 100, 1000);
    tween->easing = 1; // easein_quad
    tween->update(1000);
    // Half way through the 1000 ms leg the quadratic ease-in gives 0.5 * 0.5 = 0.25 of the range,
    // 25.
    tween->update(1500);
    EXPECT_EQ(probe.last(), 25);
    // Easing 99 gives the linear value: three quarters in is 75.
    tween->easing = 99;
    tween->update(1750);
    EXPECT_EQ(probe.last(), 75);
}

// The tick wraps after 49 days; a tween that spans the wrap must neither end early nor hang.
TEST(Tween, TimesAcrossTheTickWrap) {
    STweenProbe probe;
    auto* tween = probe.make<float>(0, 100, 100);
    tween->update(0xFFFFFFCEu); // 50 ms before the wrap
    // 0xFFFFFFCE + 100 wraps past 2^32 to an endTime of 50, and elapsed time is counted across the
    // wrap: 0xFFFFFFFF is 49 ms in, tick 0 is 50 and tick 25 is 75.
    EXPECT_EQ(tween->endTime, 50u);
    EXPECT_FALSE(tween->update(0xFFFFFFFFu));
    EXPECT_NEAR(probe.last(), 49, 1e-4);
    EXPECT_FALSE(tween->update(0));
    EXPECT_EQ(probe.last(), 50);
    EXPECT_FALSE(tween->update(25));
    EXPECT_EQ(probe.last(), 75);
    EXPECT_TRUE(tween->update(50));
    EXPECT_EQ(probe.last(), 100);
}

// A leg starting exactly at tick 0 is a started tween, not one waiting for its first update.
TEST(Tween, StartingAtTickZeroDoesNotRestart) {
    STweenProbe probe;
    auto* tween = probe.make<float>(0, 100, 100, 100);
    tween->update(0xFFFFFF9Cu); // now + delay == 0
    // startTime 0 here is a real start: the update at 50 keeps it at 0 and applies 50 instead of
    // restarting the leg.
    EXPECT_EQ(tween->startTime, 0u);
    EXPECT_FALSE(tween->update(50));
    EXPECT_EQ(tween->startTime, 0u);
    EXPECT_EQ(probe.last(), 50);
    EXPECT_TRUE(tween->update(100));
    EXPECT_EQ(probe.completions, 1);
}

TEST(Tween, CompletionRunsOnceEvenIfItReplacesItself) {
    STweenProbe probe;
    auto* tween = probe.make<float>(0, 1, 0);
    int inner = 0;
    // The completion installs another completion and calls finish from inside itself; that nested
    // finish runs neither the new callback nor the first one again.
    tween->setCompletion([&] {
        ++probe.completions;
        tween->setCompletion([&] { ++inner; });
        tween->finish();
    });
    tween->update(10);
    EXPECT_TRUE(tween->update(11));
    EXPECT_EQ(probe.completions, 1);
    EXPECT_EQ(inner, 0);
}

} // namespace
} // namespace tolvane
