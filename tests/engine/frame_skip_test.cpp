// The stage leaves out frames in which nothing changed. Seeded random scenes
// (tests/support/frame_skip_scenes.h) run twice on the test clock, once drawing every frame and once
// skipping, and the window must show the same picture after every frame of both runs;
// tests/unit/gpu/gpu_frame_skip_test.cpp runs them on the GPU.
#include <gtest/gtest.h>

#include "display/stage.h"
#include "tests/support/engine_harness.h"
#include "tests/support/fake_native_window.h"
#include "tests/support/frame_skip_scenes.h"
#include "tests/support/stage_fixture.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tolvane {
namespace {

using namespace frame_skip_scenes;

// The harness's game on a real stage of its own that draws into the harness's recording window.
std::shared_ptr<CStage> setUpGame(CEngineHarness& harness, const std::string& script, int powerSaving = 0) {
    writeSceneGame(harness, script);
    return attachStage(harness, powerSaving);
}

SRun runScene(const std::string& script, const std::vector<uint32_t>& steps, bool drawEveryFrame,
              int powerSaving) {
    CEngineHarness harness;
    auto stage = setUpGame(harness, script, powerSaving);
    return playScene(
        harness, *stage, steps, drawEveryFrame, [&] { return harness.nativeWindow.getScreen().pixels; },
        [&] { return harness.nativeWindow.getFrames().size(); });
}

TEST(FrameSkipTest, SkippingNeverChangesWhatTheWindowShows) {
    expectSkippingShowsTheSame(24, 24u * 20u, runScene);
}

// The engine is idle only when no frame would change anything until input comes; the window then sleeps.
TEST(FrameSkipTest, TheEngineIsIdleOnlyWhileNothingMovesByItself) {
    const struct {
        const char* script;
        bool idle;
    } cases[] = {
        {"[lyc id=a width=8 height=8 color=FF0000][flip]\n[stop]\n", true},
        {"AB[@]\n[stop]\n", true},
        {"[lyc id=a width=8 height=8 color=FF0000][flip]\n"
         "[lytween id=a param=left from=0 to=10 time=100 loop=-1]\n[stop]\n",
         false},
        {"[lyc id=a width=8 height=8 color=FF0000]\n[lytween id=a param=left from=0 to=10 time=100 loop=-1]\n"
         "[stop]\n",
         false}, // a tween on the back page still runs its clock
        {"[wait time=60000]\n[stop]\n", false},
        {"[wait input=1 time=60000]\n[stop]\n", false},
        {"[mouse autohide=100000]\n[stop]\n", false}, // the cursor hides on a timer
        {"[trans type=1 time=60000]\n[stop]\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        CEngineHarness harness;
        auto stage = setUpGame(harness, std::string(kTextSetup) + c.script);
        ASSERT_FALSE(harness.boot());
        for (int i = 0; i < 30; ++i) {
            harness.frame();
            stage->draw();
        }
        EXPECT_EQ(harness.engine().getIdleWaitMs() != 0, c.idle);
        if (!c.idle) continue;
        // Anything that will change the picture ends the idleness until it is drawn.
        stage->requestRedraw();
        EXPECT_EQ(harness.engine().getIdleWaitMs(), 0u);
        stage->draw();
        EXPECT_NE(harness.engine().getIdleWaitMs(), 0u);
    }
}

// Music on a still page: the window sleeps until the sound's next refill or end, and runs frames while one is
// due at once.
TEST(FrameSkipTest, PlayingSoundBoundsTheIdleWait) {
    CEngineHarness harness;
    auto stage = setUpGame(harness, "[splay file=bgm.ogg]\n[seplay id=a file=se.ogg loop=0]\n[stop]\n");
    ASSERT_FALSE(harness.boot());
    for (int i = 0; i < 5; ++i) {
        harness.frame();
        stage->draw();
    }
    harness.music().msUntilUpdate = 70;
    harness.effects().msUntilUpdate = 30;
    EXPECT_EQ(harness.engine().getIdleWaitMs(), 30u);
    harness.effects().channels.clear();
    EXPECT_EQ(harness.engine().getIdleWaitMs(), 70u);
    harness.music().msUntilUpdate = 0;
    EXPECT_EQ(harness.engine().getIdleWaitMs(), 0u);
    harness.music().channels.clear();
    EXPECT_EQ(harness.engine().getIdleWaitMs(), ISoundManager::kNoUpdateDue);
}

} // namespace
} // namespace tolvane
