// What the modes show over a real stage: the window layers that fade out with the hidden message window and
// back in, the automode indicator, the avoid cover drawn over everything, and the cursor that hides after a
// while without pointer moves.
#include <gtest/gtest.h>

#include "core/dynamic_variables.h"
#include "display/tolvane_layer.h"
#include "script/caret.h"
#include "script/i_modes.h"
#include "script/tolvane_variables.h"
#include "tests/support/stage_fixture.h"

namespace tolvane {

using S = CTolvane;

class ModeLayersTest : public CStageFixture {
protected:
    void start(const std::string& script) {
        harness.writeFile("main.iet", script);
        ASSERT_FALSE(harness.boot());
        harness.frame();
    }
    float alpha(const std::string& path) { return stage->getRootLayer()->findLayer(path)->getAlpha(); }
    bool visible(const std::string& path) { return stage->getRootLayer()->findLayer(path)->getVisible(); }
};

// What a mode fades is the listed layer and everything in it, found as the tree finds names: a click there is
// out of the player's sight.
TEST_F(ModeLayersTest, ALayerLiesInAListedOneAsTheTreeNamesIt) {
    start("[lyc id=window.07.b width=8 height=8 color=FF0000]\n[lyc id=windows width=8 height=8 "
          "color=FF0000]\n[lyc id=win width=8 height=8 color=FF0000]\n");
    EXPECT_TRUE(stage->isLayerWithin("window.7.b", "window"));
    EXPECT_TRUE(stage->isLayerWithin("window.07.b", "window.7"));
    EXPECT_TRUE(stage->isLayerWithin("win", "win"));
    EXPECT_FALSE(stage->isLayerWithin("windows", "window")) << "a name that only begins alike";
    EXPECT_FALSE(stage->isLayerWithin("window", "window.07")) << "the group is not in its child";
    EXPECT_FALSE(stage->isLayerWithin("win", "missing"));
    EXPECT_FALSE(stage->isLayerWithin("", "win"));
}

TEST_F(ModeLayersTest, HiddenWindowFadesItsLayersOutAndBackToTheirOwnAlpha) {
    start("[lyc id=win width=8 height=8 color=FF0000]\n[lyprop id=win alpha=128]\n"
          "[lyc id=name width=8 height=8 color=00FF00]\n[flip]\n"
          "[hide allow=1 window=win,name,missing]\n[wait input=1 time=60000]\n");
    harness.input->triggerRole(kRoleHide);
    harness.frame();
    ASSERT_EQ(harness.engine().getRunState(), S::STATUS_HIDDEN);
    harness.frame(); // a tween's first update starts its clock
    harness.frame(500);
    EXPECT_NEAR(alpha("win"), 64 / 255.0f, 0.02f);
    EXPECT_NEAR(alpha("name"), 0.5f, 0.02f);
    // Shown again half way: the fade out is finished first, so the fade in starts from nothing and ends
    // at the alpha the script gave, not at the faded one.
    harness.input->triggerRole(kRoleShow);
    harness.frame();
    ASSERT_EQ(harness.engine().getRunState(), S::STATUS_CLICK_WAIT);
    EXPECT_LT(alpha("win"), 0.05f);
    harness.frames(70);
    EXPECT_NEAR(alpha("win"), 128 / 255.0f, 0.01f);
    EXPECT_NEAR(alpha("name"), 1.0f, 0.01f);
    EXPECT_TRUE(visible("win"));
}

TEST_F(ModeLayersTest, AutomodeIndicatorShowsWhileAutomodeRuns) {
    start("[lyc id=auto width=8 height=8 color=FFFFFF]\n[lyprop id=auto visible=0]\n[flip]\n"
          "[automode allow=1 layer=auto]\n[stop]\n");
    EXPECT_FALSE(visible("auto"));
    harness.engine().getModes().setAutoMode(true, false);
    EXPECT_TRUE(visible("auto"));
    harness.engine().getModes().setAutoMode(false, false);
    EXPECT_FALSE(visible("auto"));
}

TEST_F(ModeLayersTest, AvoidCoversTheScreenAndMutesUntilItsKeyTakesItAway) {
    writeColourPicture("cover.png", kWidth, kHeight, 0xFF2040A0);
    start("[lyc id=bg width=64 height=48 color=FF0000]\n[flip]\n[avoid file=cover.png]\n[stop]\n");
    ASSERT_EQ(drawnPixel(5, 5), 0xFF0000u);
    harness.input->triggerRole(kRoleAvoidOn);
    harness.frame();
    EXPECT_EQ(harness.intVar("s.status.avoid"), 1);
    EXPECT_EQ(drawnPixel(5, 5), 0x2040A0u);
    harness.input->triggerRole(kRoleAvoidOff);
    harness.frame();
    EXPECT_EQ(harness.intVar("s.status.avoid"), 0);
    EXPECT_EQ(drawnPixel(5, 5), 0xFF0000u);
}

TEST_F(ModeLayersTest, AvoidWithAPictureThatCannotLoadSaysSo) {
    start("[avoid file=nothere.png]\n[stop]\n");
    harness.engine().getModes().setAvoid(true);
    EXPECT_EQ(harness.intVar("s.status.avoid"), 1);
    EXPECT_EQ(harness.logLinesWith("回避用の画像を読み込めません。(nothere.png)").size(), 1u)
        << harness.logText();
}

TEST_F(ModeLayersTest, CursorHidesAfterTheDelayAndComesBackOnAMove) {
    start("[mouse autohide=100]\n[stop]\n");
    harness.frames(5);
    EXPECT_TRUE(harness.window->cursorVisible);
    harness.frame(100);
    EXPECT_FALSE(harness.window->cursorVisible);
    harness.engine().onPointerMoved();
    EXPECT_TRUE(harness.window->cursorVisible);
    harness.frame(50);
    EXPECT_TRUE(harness.window->cursorVisible);
    harness.frame(60);
    EXPECT_FALSE(harness.window->cursorVisible);
}

// A reset starts the game afresh: the cursor the old game's auto-hide took away comes back and stays.
TEST_F(ModeLayersTest, AResetShowsTheCursorTheAutoHideTookAway) {
    harness.writeFile("after.iet", "[stop]\n");
    start("[mouse autohide=100]\n[wait time=300]\n[reset]\n");
    harness.frame(150);
    ASSERT_FALSE(harness.window->cursorVisible);
    CDynamicVariables::getInstance()->setString("ini.Boot", "after.iet");
    harness.frame(200);
    harness.frame();
    ASSERT_EQ(harness.engine().getCaret().file, "after.iet");
    EXPECT_TRUE(harness.window->cursorVisible);
    harness.engine().onPointerMoved();
    harness.frames(3, 200);
    EXPECT_TRUE(harness.window->cursorVisible);
}

TEST_F(ModeLayersTest, MaximiseKeepsAMaximisedWindowWhenTheGameAsksButAltEnterStillSwitches) {
    start("[var name=s.enablemaximizedwindow data=1]\n[stop]\n");
    harness.engine().setFullscreen(true);
    EXPECT_EQ(harness.window->fullscreenToggles, 0);
    harness.engine().setFullscreen(false);
    EXPECT_EQ(harness.window->fullscreenToggles, 1);
    harness.engine().getVariables().setInt("s.enablemaximizedwindow", 0);
    harness.engine().setFullscreen(true);
    EXPECT_EQ(harness.window->fullscreenToggles, 2);
}

} // namespace tolvane
