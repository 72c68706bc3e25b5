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

#include <algorithm>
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

// The window also changes size now and then, as a player's resize does: the next frame must show the picture
// fitted to the new size whether or not anything in the game changed.
SRun runScene(const std::string& script, const std::vector<uint32_t>& steps, bool drawEveryFrame,
              int powerSaving, uint32_t seed) {
    CEngineHarness harness;
    auto stage = setUpGame(harness, script, powerSaving);
    return playScene(
        harness, *stage, steps, drawEveryFrame, [&] { return harness.nativeWindow.getScreen().pixels; },
        [&] { return harness.nativeWindow.getFrames().size(); }, sceneResizes(seed),
        [&](int width, int height) {
            harness.nativeWindow.resize(width, height);
            harness.engine().updateWindowMode();
        });
}

TEST(FrameSkipTest, SkippingNeverChangesWhatTheWindowShows) {
    expectSkippingShowsTheSame(24, 24u * 20u, runScene);
}

// The homing glyph fades by its own tween behind the text at a click wait while nothing else moves: each
// frame shows the glyph's opacity of that frame.
TEST(FrameSkipTest, AFadingHomingGlyphShowsEveryStep) {
    const std::string script = std::string(kTextSetup) +
                               "[lyc id=g width=20 height=20 color=FFFFFFFF][flip]\n"
                               "[lytween id=g param=alpha from=255 to=0 time=1000 yoyo=-1]\n"
                               "[glyph layer=g homing=1 top=20]AB[@]\n[stop]\n";
    const std::vector<uint32_t> steps(40, 50u);
    auto run = [&](bool drawEveryFrame) {
        CEngineHarness harness;
        auto stage = setUpGame(harness, script);
        return playScene(
            harness, *stage, steps, drawEveryFrame, [&] { return harness.nativeWindow.getScreen().pixels; },
            [&] { return harness.nativeWindow.getFrames().size(); });
    };
    const SRun reference = run(true), skipping = run(false);
    ASSERT_EQ(skipping.shown.size(), steps.size());
    EXPECT_NE(reference.shown[10], reference.shown[15]) << "the glyph does not fade";
    for (size_t frame = 0; frame < steps.size(); ++frame)
        ASSERT_EQ(skipping.shown[frame], reference.shown[frame]) << "frame " << frame;
}

// The engine is idle only when no frame would change anything until input comes; the window then sleeps.
TEST(FrameSkipTest, TheEngineIsIdleOnlyWhileNothingMovesByItself) {
    const struct {
        const char* script;
        bool idle;
    } cases[] = {
        {"[lyc id=a width=8 height=8 color=FF0000][flip]\n[stop]\n", true},
        {"AB[@]\n[stop]\n", true},
        // Links that the pointer is not over: nothing lights or pulses.
        {"[link label=a type=1 color=FFFFFF outlinecolor=203040]AB[/link]\n[stop]\n*a\n[stop]\n", true},
        {"[link label=a]AB[/link]\n[stop]\n*a\n[stop]\n", true},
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

// Music on a still page: the window sleeps until the sound's end, and runs frames while one is due at once.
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

// Writes the frames of a frame animation, f0.png to f<count - 1>.png: frame i is 2x2 of the colour
// 0x0000(i + 1).
void writeAnimationFrames(CEngineHarness& harness, int count) {
    for (int i = 0; i < count; ++i) {
        auto picture = makeSurface();
        ASSERT_FALSE(picture->create(2, 2, kSurfaceFormatOpaque, kSurfaceFlagNone));
        picture->fill(0xFF000000u | uint32_t(i + 1));
        ASSERT_FALSE(harness.writePicture("f" + std::to_string(i) + ".png", picture));
    }
}

// What is hidden, scaled to nothing or played out changes nothing on screen: a message layer given new text
// while hidden or faded out, a hidden frame animation whose frames come due, a hidden video or one that has
// played out, a layer or a group scaled to nothing (the group's child made anew meanwhile). None of them
// keeps the engine from idling at a click wait; shown or moved again, each is drawn at once.
TEST(FrameSkipTest, WhatShowsNothingLeavesTheEngineIdle) {
    const std::string animation =
        "[anime id=an mode=init file=f0.png][anime id=an mode=add file=f1.png time=30]"
        "[anime id=an mode=end time=60][lyprop id=an left=20 top=20][flip]";
    const struct {
        const char* name;
        std::string hidden; // leaves something hidden or at rest, then waits for a click
        std::string shown;  // shows or moves it after the click
        int frames;         // until it shows
    } cases[] = {
        {"a hidden layered message layer given text",
         "[chgmsg id=win layered=1][lyprop id=win visible=0][flip]AB", "[lyprop id=win visible=1]", 1},
        {"a faded-out message layer over the tree given text",
         "[chgmsg id=win][lytween id=~win param=alpha from=255 to=0 time=20][wait time=100]AB",
         "[lytween id=~win param=alpha from=0 to=255 time=20]", 4},
        {"a hidden frame animation", animation + "[lyprop id=an visible=0][flip]",
         "[lyprop id=an visible=1][flip]", 1},
        {"a video that has played out", "[video id=v file=anim loop=0][flip][wait time=1000]",
         "[lyprop id=v left=20][flip]", 1},
        {"a hidden video", "[video id=v file=anim loop=1][lyprop id=v visible=0][flip]",
         "[lyprop id=v visible=1][flip]", 1},
        {"a layer scaled to nothing",
         "[lyc id=z width=8 height=8 color=FFFF0000][flip][lyprop id=z xscale=0][flip]",
         "[lyprop id=z xscale=100][flip]", 1},
        {"a group scaled to nothing",
         "[lyc id=g.z width=8 height=8 color=FFFF0000][flip][lyprop id=g xscale=0][flip]"
         "[lyc id=g.z width=8 height=8 color=FF00FF00][flip]",
         "[lyprop id=g xscale=100][flip]", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CEngineHarness harness;
        writeAnimationFrames(harness, 2);
        auto stage =
            setUpGame(harness, std::string(kTextSetup) + c.hidden + "[@]\n" + c.shown + "\n[stop]\n");
        ASSERT_FALSE(harness.boot());
        for (int i = 0; i < 100; ++i) {
            harness.frame();
            stage->draw();
        }
        EXPECT_NE(harness.engine().getIdleWaitMs(), 0u);
        const std::vector<uint32_t> still = harness.nativeWindow.getScreen().pixels;
        harness.input->click();
        int frames = 0;
        while (frames < c.frames + 2 && harness.nativeWindow.getScreen().pixels == still) {
            harness.frame();
            stage->draw();
            ++frames;
        }
        EXPECT_NE(harness.nativeWindow.getScreen().pixels, still) << "not shown again";
        EXPECT_LE(frames, c.frames);
    }
}

// A frame animation at a click wait: the window's idle wait ends when the next frame is due, so every frame
// shows in turn, as it does while the script runs.
TEST(FrameSkipTest, AFrameAnimationShowsEveryFrameAtAClickWait) {
    constexpr int kFrames = 10;
    constexpr uint32_t kFrameMs = 30;
    constexpr uint32_t kIdleCheckMs = 100; // the window loop's longest sleep
    CEngineHarness harness;
    writeAnimationFrames(harness, kFrames);
    std::ostringstream script;
    for (int i = 0; i < kFrames; ++i) {
        script << "[anime id=an mode=" << (i == 0 ? "init" : "add") << " file=f" << i << ".png";
        if (i != 0) script << " time=" << kFrameMs * uint32_t(i);
        script << "]\n";
    }
    script << "[anime id=an mode=end time=" << kFrameMs * kFrames << "]\n[flip]\nAB[@]\n[stop]\n";
    auto stage = setUpGame(harness, std::string(kTextSetup) + script.str());
    ASSERT_FALSE(harness.boot());

    // As the window loop runs: a frame at once while the engine is busy, else a sleep for the idle wait (at
    // most its check interval) and then a frame.
    std::vector<uint32_t> changes;
    uint32_t lastShown = 0;
    for (uint32_t elapsed = 0; elapsed < 3 * kFrameMs * kFrames;) {
        const uint32_t idle = harness.engine().getIdleWaitMs();
        const uint32_t step = idle == 0 ? 16u : std::min(idle, kIdleCheckMs);
        harness.frame(step);
        stage->draw();
        elapsed += step;
        const uint32_t shown = harness.nativeWindow.getScreen().pixel(0, 0) & 0xFFFFFF;
        if (shown != lastShown) changes.push_back(shown);
        lastShown = shown;
    }
    ASSERT_GE(changes.size(), size_t(2 * kFrames)) << "three cycles show every frame at least twice";
    for (size_t i = 1; i < changes.size(); ++i)
        ASSERT_EQ(changes[i], changes[i - 1] % kFrames + 1) << "change " << i << " left out a frame";
}

} // namespace
} // namespace tolvane
