// Transitions run by tweens on a stage over a fake window: the crossfade's opacity and the wipe's threshold
// at fixed times, rule images tiled to the screen, and a transition started while another runs.
#include "display/layer.h"
#include "display/stage.h"
#include "display/transition.h"
#include "display/tween.h"
#include "display/tween_registry.h"
#include "graphics/surface.h"
#include "tests/support/fake_native_window.h"
#include "tests/unit/display/display_fixture.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

// Builds a stage over a fake 16 x 8 window with default settings; updateTweens drives the stage's
// own tween registry at chosen times, and ends counts completion calls.
class TweenTransitionTest : public ::testing::Test {
protected:
    void SetUp() override {
        stage = makeStage(&window, SStageSettings());
        ASSERT_TRUE(stage);
    }
    void updateTweens(uint32_t now) { stage->getTweens().updateTweens(now); }

    CFakeNativeWindow window{16, 8};
    std::shared_ptr<CStage> stage;
    int ends = 0;
};

TEST_F(TweenTransitionTest, CrossfadeRaisesTheNewScreensOpacityOverItsTime) {
    // A 400 ms crossfade: the update at 1000 starts the leg, 1100 is 100 / 400 = 0.25 and 1300 is
    // 0.75; at 1400 alpha reaches 1 and the completion runs once.
    const int32_t id = stage->startCrossfade(400, [&] { ++ends; });
    EXPECT_GT(id, 0);
    EXPECT_EQ(stage->getTransitionMode(), CStage::kTransitionCrossfade);
    EXPECT_EQ(stage->getTransitionLayer()->getAlpha(), 0.0f);
    updateTweens(1000); // first frame: start value again
    EXPECT_EQ(stage->getTransitionLayer()->getAlpha(), 0.0f);
    updateTweens(1100);
    EXPECT_FLOAT_EQ(stage->getTransitionLayer()->getAlpha(), 0.25f);
    updateTweens(1300);
    EXPECT_FLOAT_EQ(stage->getTransitionLayer()->getAlpha(), 0.75f);
    EXPECT_EQ(ends, 0);
    updateTweens(1400);
    EXPECT_EQ(stage->getTransitionLayer()->getAlpha(), 1.0f);
    EXPECT_EQ(ends, 1);
}

TEST_F(TweenTransitionTest, CrossfadeWithoutTimeEndsInTheFirstLaterFrame) {
    // Zero duration follows the single-tween rule: the first frame applies only the start, the
    // next frame ends it.
    stage->startCrossfade(0, [&] { ++ends; });
    updateTweens(1000);
    EXPECT_EQ(ends, 0);
    updateTweens(1016);
    EXPECT_EQ(ends, 1);
}

TEST_F(TweenTransitionTest, RuleWipeSweepsTheWholeRangeWithItsVagueMargin) {
    // The wipe step runs from -vague (-32) up to 287; finish jumps to that end and runs the
    // completion once, and a later frame does not run it again.
    const int32_t id = stage->startRuleWipe(1000, 32, [&] { ++ends; });
    EXPECT_EQ(stage->getTransitionMode(), CStage::kTransitionRule);
    EXPECT_EQ(stage->getWipeVague(), 32);
    EXPECT_EQ(stage->getWipeStep(), -32);
    updateTweens(1000);
    EXPECT_EQ(stage->getWipeStep(), -32);
    updateTweens(1500);
    EXPECT_EQ(stage->getWipeStep(), 127);       // -32 + 319 / 2, truncated
    stage->getTweens().findTween(id)->finish(); // a click
    EXPECT_EQ(stage->getWipeStep(), 287);
    EXPECT_EQ(ends, 1);
    updateTweens(1600);
    EXPECT_EQ(ends, 1);
}

TEST_F(TweenTransitionTest, ASmallRuleIsTiledIntoAScreenSizedSurface) {
    // The stage's rule surface starts empty: the tiles must land in a surface of the screen's size.
    auto rule = testing_display::surfaceOf(
        8, 2, kSurfaceFormatGray, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150});
    // An 8 x 2 rule repeats across the 16 x 8 screen: pixel (x, y) takes tile pixel (x % 8, y %
    // 2), worth (y % 2) * 80 + (x % 8) * 10, so (11, 3) holds 80 + 30 = 110.
    ASSERT_EQ(stage->installRuleSurface(rule), kRuleInstalled);
    ASSERT_TRUE(stage->getRuleSurface());
    EXPECT_EQ(stage->getRuleSurface()->getWidth(), 16);
    EXPECT_EQ(stage->getRuleSurface()->getHeight(), 8);
    EXPECT_EQ(stage->getRuleSurface()->getFormat(), kSurfaceFormatGray);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) {
            EXPECT_EQ(testing_display::pixelAt(*stage->getRuleSurface(), x, y),
                      uint32_t((y % 2) * 80 + (x % 8) * 10))
                << x << "," << y;
        }
    }
}

TEST_F(TweenTransitionTest, AScreenSizedRuleIsUsedAsItIsAndOthersAreRefused) {
    auto full = testing_display::filledSurface(16, 8, kSurfaceFormatGray, 7);
    // A gray rule already the screen's size is kept as the same object; an alpha-format rule, a
    // null one and a file that cannot be read are refused, and each refusal leaves the earlier
    // rule in place.
    EXPECT_EQ(stage->installRuleSurface(full), kRuleInstalled);
    EXPECT_EQ(stage->getRuleSurface(), full);
    auto colour = testing_display::filledSurface(16, 8, kSurfaceFormatAlpha, 7);
    EXPECT_EQ(stage->installRuleSurface(colour), kRuleNotGray);
    EXPECT_EQ(stage->installRuleSurface(nullptr), kRuleUnreadable);
    EXPECT_EQ(stage->getRuleSurface(), full);
    EXPECT_EQ(stage->loadRuleSurface("no such rule.png"), kRuleUnreadable);
    EXPECT_EQ(stage->getRuleSurface(), full);
}

// The earlier transition must not end the screen (flip, restore the run state) a second time.
TEST_F(TweenTransitionTest, ASecondTransitionReplacesTheFirstAndEndsOnce) {
    int firstEnds = 0;
    // The crossfade would end at 1100, but the wipe started after it takes over: the wipe's first
    // frame is 1050 and it ends at 1250, the crossfade's completion never runs, and the registry
    // ends empty.
    const int32_t first = stage->startCrossfade(100, [&] { ++firstEnds; });
    updateTweens(1000);
    const int32_t second = stage->startRuleWipe(200, 0, [&] { ++ends; });
    EXPECT_NE(second, first);
    for (uint32_t now = 1050; now <= 1300; now += 50) updateTweens(now);
    EXPECT_EQ(firstEnds, 0);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(stage->getTweens().countTweens(), 0u);
}

} // namespace
} // namespace tolvane
