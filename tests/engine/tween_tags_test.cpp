// Scenarios that animate layers with the tween tags and change scenes with trans over a real stage, checked
// at fixed times of the test clock: property values, drawn pixels, run states and the layer records.
#include <gtest/gtest.h>

#include "display/layer_properties.h"
#include "display/stage.h"
#include "display/tolvane_layer.h"
#include "display/tween_registry.h"
#include "graphics/png.h"
#include "graphics/surface.h"
#include "script/caret.h"
#include "script/tolvane_variables.h"
#include "tests/support/frame_skip_scenes.h"
#include "tests/support/stage_fixture.h"
#include "tests/unit/display/display_fixture.h"

#include <fstream>

namespace tolvane {
namespace {

using S = CTolvane;

class TweenTagsTest : public CStageFixture {
protected:
    int scenes = 0;

    // Boots the scenario and runs its first frame: every tag up to the first wait has run at tick 1016, and
    // the tweens it started get their first update in the next frame.
    // Each scenario of a test gets its own file: the loader keeps scripts it has read.
    void start(const std::string& script) {
        const std::string name = "scene" + std::to_string(++scenes) + ".iet";
        harness.writeFile(name, script + "\n[stop]\n");
        ASSERT_FALSE(harness.boot(name));
        harness.frame();
    }
    std::shared_ptr<CLayerSet> layer(const std::string& path) {
        return stage->getRootLayer()->findLayer(path);
    }
    S::STATUS runState() { return harness.engine().getRunState(); }
    // A handler called over a wait ran ("handled") and the script went on past the wait ("passed") to its
    // stop, with nothing left on the call stack; both marks are cleared for the next case.
    void expectHandledAndGoneOn() {
        EXPECT_EQ(harness.var("handled"), "1") << harness.logText();
        EXPECT_EQ(harness.var("passed"), "1");
        EXPECT_EQ(runState(), S::STATUS_STOP);
        EXPECT_TRUE(harness.engine().getCallStack().empty());
        harness.engine().getVariables().setString("handled", "");
        harness.engine().getVariables().setString("passed", "");
    }
    std::vector<CScriptBlock>& records(const std::string& path) {
        return harness.saveData->layerRecords[path];
    }
    void writePng(const std::string& name, const std::shared_ptr<ISurface>& surface) {
        EXPECT_FALSE(harness.writePicture(name, surface));
    }
    void writeGrayPng(const std::string& name, int width, int height, uint8_t (*value)(int x, int y)) {
        auto surface = makeSurface();
        ASSERT_FALSE(surface->create(width, height, kSurfaceFormatGray, kSurfaceFlagNone));
        surface->lock();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) surface->getRow(y)[x] = value(x, y);
        surface->unlock();
        writePng(name, surface);
    }

    static constexpr const char* kScene = "[lyc id=a width=8 height=8 color=FF0000][flip]\n";
};

TEST_F(TweenTagsTest, LytweenMovesALayerAtFixedTimesAndRecordsItsEndValue) {
    start(std::string(kScene) + "[lytween id=a param=left from=0 to=100 time=500]\n"
                                "[lytween id=a param=alpha from=0 to=255 time=500]\n"
                                "[lytween id=a param=xscale from=100 to=200 time=500]");
    EXPECT_EQ(layer("a")->getLeft(), 0.0f) << "the start value shows at once";
    EXPECT_EQ(layer("a")->getAlpha(), 0.0f);
    harness.frame(16); // first update at 1032: the legs start here
    harness.frame(250);
    EXPECT_FLOAT_EQ(layer("a")->getLeft(), 50.0f);
    EXPECT_NEAR(layer("a")->getAlpha(), 0.5f, 1e-6);
    EXPECT_FLOAT_EQ(layer("a")->getXScale(), 1.5f);
    harness.frame(250);
    EXPECT_EQ(layer("a")->getLeft(), 100.0f);
    EXPECT_EQ(layer("a")->getAlpha(), 1.0f);
    EXPECT_EQ(layer("a")->getXScale(), 2.0f);
    EXPECT_EQ(stage->getTweens().countTweens(), 0u) << "a tween is deleted by the walk in which it ends";

    ASSERT_EQ(records("a").size(), 2u);
    EXPECT_EQ(records("a")[0].name, "lyc");
    EXPECT_EQ(records("a")[1].name, "lyprop") << "the three tweens fold into one property record";
    EXPECT_EQ(records("a")[1].parameters,
              (CScriptBlock::Parameters{{"id", "a"}, {"left", "100"}, {"alpha", "255"}, {"xscale", "200"}}));
}

// A loaded game rebuilds a tweened property from its "lyprop" record, so a tween must end exactly where the
// same text puts it as a layer property, and the layer info must read the script's value back.
TEST_F(TweenTagsTest, TweenEndsAtTheValueThePropertyTextGives) {
    start(std::string(kScene) + "[lytween id=a param=xscale from=100 to=10 time=100]\n"
                                "[lytween id=a param=alpha from=0 to=3 time=100]");
    harness.frame(16);
    harness.frame(100);
    auto reference = std::make_shared<CLayerSet>(stage->getRenderer());
    setLayerProperties({{"xscale", "10"}, {"alpha", "3"}}, reference);
    EXPECT_EQ(layer("a")->getXScale(), reference->getXScale());
    EXPECT_EQ(layer("a")->getAlpha(), reference->getAlpha());
    getLayerInfo(layer("a"), harness.engine().getVariables(), "info.");
    EXPECT_EQ(harness.var("info.xscale"), "10");
    EXPECT_EQ(harness.var("info.alpha"), "3");
}

TEST_F(TweenTagsTest, RecordsKeepWhatALoadedGameMustShow) {
    struct SCase {
        const char* tag;
        const char* recordName;
        const char* parameter; // of the lyprop record
        const char* value;
    };
    const SCase cases[] = {
        {"[lytween id=a param=left from=0 to=100 loop=-1 time=100]", "lytween", "", ""},
        {"[lytween id=a param=left from=0 to=100 yoyo=-1 time=100]", "lytween", "", ""},
        {"[lytween id=a param=left from=0 to=100 loop=-2 time=100]", "lytween", "", ""},
        {"[lytween id=a param=left from=0 to=100 repeat=-5 time=100]", "lytween", "", ""},
        {"[lytween id=a param=left from=0 to=100 yoyo=-3 time=100]", "lytween", "", ""},
        {"[lytween id=a param=left from=0 to=100 delete=1 time=100]", "lytween", "", ""},
        {"[lytween id=a param=left from=0 to=100 yoyo=1 time=100]", "lyprop", "left", "0"},
        {"[lytween id=a param=left from=0 to=100 yoyo=2 time=100]", "lyprop", "left", "100"},
        {"[lytween id=a param=left from=7 to=100 loop=2 yoyo=3 time=100]", "lyprop", "left", "100"},
        {"[lytween id=a param=top from=5 time=100]", "lyprop", "top", ""},
        {"[lytween id=a param=left from=0 to=100 delete=0 sync=0 time=100]", "lyprop", "left", "100"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.tag);
        harness.saveData->layerRecords.clear();
        start(std::string(kScene) + c.tag);
        ASSERT_EQ(records("a").size(), 2u);
        const CScriptBlock& record = records("a")[1];
        EXPECT_EQ(record.name, c.recordName);
        if (*c.parameter) {
            EXPECT_EQ(record.getParameter(c.parameter), c.value);
        }
        EXPECT_EQ(runState(), S::STATUS_STOP) << "sync and delete switched off by 0";
    }
}

TEST_F(TweenTagsTest, LoopIgnoresYoyoAndEndsAtItsEndValue) {
    start(std::string(kScene) + "[lytween id=a param=left from=0 to=100 loop=2 yoyo=3 time=100]");
    harness.frame(16);
    harness.frame(150);
    EXPECT_FLOAT_EQ(layer("a")->getLeft(), 50.0f) << "the second leg restarts from the start value";
    harness.frame(150);
    EXPECT_FLOAT_EQ(layer("a")->getLeft(), 0.0f) << "the third leg starts here";
    harness.frame(100);
    EXPECT_EQ(layer("a")->getLeft(), 100.0f);
    EXPECT_EQ(stage->getTweens().countTweens(), 0u) << "three legs, no yoyo turn";
}

TEST_F(TweenTagsTest, CountsBelowMinusOneNeverRunOut) {
    for (const char* count : {"loop=-2", "repeat=-7", "yoyo=-3"}) {
        SCOPED_TRACE(count);
        start(std::string(kScene) + "[lytween id=a param=left from=0 to=100 time=100 " + count + "]");
        harness.frame(16);
        for (int leg = 0; leg < 5; ++leg) harness.frame(100);
        harness.frame(50);
        EXPECT_EQ(stage->getTweens().countTweens(), 1u) << "still running after five legs";
        EXPECT_FLOAT_EQ(layer("a")->getLeft(), 50.0f);
    }
}

TEST_F(TweenTagsTest, SyncHoldsTheScriptUntilTheTweenEnds) {
    start(std::string(kScene) +
          "[lytween id=a param=top from=0 to=10 time=100 sync=1]\n[var name=after data=1]");
    EXPECT_EQ(runState(), S::STATUS_WAITING);
    harness.frame(16);
    harness.frame(50);
    EXPECT_EQ(harness.var("after"), "");
    harness.frame(60);
    EXPECT_EQ(layer("a")->getTop(), 10.0f);
    EXPECT_EQ(harness.var("after"), "1") << "the completion resumes the script in the same frame";
    EXPECT_EQ(runState(), S::STATUS_STOP);
}

TEST_F(TweenTagsTest, DeleteRemovesTheLayerAndItsRecordsAtTheEnd) {
    start(std::string(kScene) + "[lytween id=a param=alpha from=255 to=0 time=100 delete=1]");
    ASSERT_EQ(records("a").size(), 2u);
    harness.frame(16);
    harness.frame(100);
    EXPECT_FALSE(layer("a"));
    EXPECT_EQ(harness.saveData->layerRecords.count("a"), 0u);
}

TEST_F(TweenTagsTest, CompletionRunsTheTagAsAnEventBlock) {
    start(std::string(kScene) + "[lytween id=a param=left from=0 to=10 time=100 label=done]\n[stop]\n"
                                "*done\n[var name=done data=yes]\n[return]");
    harness.frame(16);
    harness.frame(100);
    harness.frame();
    EXPECT_EQ(harness.var("done"), "yes");
}

TEST_F(TweenTagsTest, LytweendelFinishesTheLayersTweensAndForgetsEndlessOnes) {
    start(std::string(kScene) + "[lytween id=a param=left from=0 to=100 time=1000 loop=-1]\n"
                                "[lytween id=a param=top from=0 to=30 time=1000]");
    harness.frame(16);
    harness.frame(100);
    ASSERT_EQ(records("a").size(), 3u); // lyc, lytween, lyprop
    CScriptBlock del("lytweendel");
    del.parameters["id"] = "a";
    harness.engine().dispatchTag(del, CTolvane::EDispatch::kLive);
    EXPECT_EQ(layer("a")->getLeft(), 100.0f) << "an endless tween jumps to its end value";
    EXPECT_EQ(layer("a")->getTop(), 30.0f);
    auto engineLayer = std::dynamic_pointer_cast<CTolvaneLayer>(layer("a"));
    EXPECT_TRUE(engineLayer->getTweenIds().empty());
    ASSERT_EQ(records("a").size(), 2u);
    EXPECT_EQ(records("a")[1].name, "lyprop");
    harness.frame(100);
    EXPECT_EQ(layer("a")->getLeft(), 100.0f) << "finished tweens move nothing";
}

TEST_F(TweenTagsTest, MissingTargetIsAnErrorAndUnknownPropertyIsIgnored) {
    start(std::string(kScene) + "[lytween id=nothing param=left to=5 time=10]\n"
                                "[lytween id=a param=colour to=5 time=10]\n[lytweendel id=nothing]");
    EXPECT_EQ(harness.logLinesWith("指定されたレイヤーが見つかりません。").size(), 1u);
    EXPECT_EQ(stage->getTweens().countTweens(), 0u);
    EXPECT_EQ(records("a").size(), 1u);
    EXPECT_EQ(harness.saveData->layerRecords.count("nothing"), 0u);
}

TEST_F(TweenTagsTest, TweensetPlaysItsTweensInOrderAndLytweendelFinishesTheQueue) {
    start("[lyc id=a width=8 height=8 color=FF0000][lyc id=b width=8 height=8 color=00FF00][flip]\n"
          "[tweenset][lytween id=a param=left from=10 to=20 time=100][tweenset]\n"
          "[lytween id=b param=top from=0 to=40 time=100][/tweenset]");
    EXPECT_EQ(layer("a")->getLeft(), 0.0f) << "inside a set the start value waits for the tween's turn";
    EXPECT_EQ(stage->getTweens().countTweens(), 1u) << "one queue for both tweenset tags";
    harness.frame(16);
    EXPECT_EQ(layer("a")->getLeft(), 10.0f);
    harness.frame(50);
    EXPECT_FLOAT_EQ(layer("a")->getLeft(), 15.0f);
    EXPECT_EQ(layer("b")->getTop(), 0.0f);
    harness.frame(60); // 110 ms in: a ends, b starts in the same frame
    EXPECT_EQ(layer("a")->getLeft(), 20.0f);
    EXPECT_EQ(layer("b")->getTop(), 0.0f);
    harness.frame(50);
    EXPECT_FLOAT_EQ(layer("b")->getTop(), 20.0f);
    CScriptBlock del("lytweendel");
    del.parameters["id"] = "a";
    harness.engine().dispatchTag(del, CTolvane::EDispatch::kLive);
    EXPECT_EQ(layer("b")->getTop(), 40.0f) << "the queue is known to every layer of the set";
}

// Waiting at the lytween itself would stop the script before /tweenset ever registers the set: it would wait
// for ever. The wait starts once the set runs and ends with the synced tween.
TEST_F(TweenTagsTest, SyncInsideATweensetWaitsForTheSetToReachIt) {
    start(std::string(kScene) + "[tweenset][lytween id=a param=left from=0 to=10 time=100]\n"
                                "[lytween id=a param=top from=0 to=20 time=100 sync=1][/tweenset]\n"
                                "[var name=after data=1]");
    EXPECT_EQ(runState(), S::STATUS_WAITING);
    EXPECT_EQ(stage->getTweens().countTweens(), 1u) << "the set is registered";
    harness.frame(16);
    harness.frame(150); // the first tween ends here and the synced one starts
    EXPECT_EQ(harness.var("after"), "");
    harness.frame(110);
    EXPECT_EQ(layer("a")->getTop(), 20.0f);
    EXPECT_EQ(harness.var("after"), "1");
}

class SyncedTweenTest : public TweenTagsTest {
protected:
    // Registered before any layer is made: layers take the process's pointer when they are built.
    testing_display::CFakePointer pointer;

    void clickButton() {
        pointer.moveTo(45, 35);
        pointer.buttons(false, false, true);
        harness.frame();
        pointer.buttons(false, false, false);
    }
};

// A synced tween holds the script until the tween goes, whichever way it goes. A handler called over the wait
// (from a click on a button, or from a timer tween's completion) deletes the tween's layer or replaces it,
// which stops the tween, or finishes it; the script goes on once the handler has returned, long before the
// tween would have ended, alone or in a set.
TEST_F(SyncedTweenTest, EveryWayASyncedTweenGoesReleasesTheScript) {
    const char* const syncs[] = {
        "[lytween id=a param=left from=0 to=150 time=3000 sync=1]",
        "[tweenset][lytween id=a param=top from=0 to=10 time=100]"
        "[lytween id=a param=left from=0 to=150 time=3000 sync=1][/tweenset]",
    };
    const char* const ends[] = {"[lydel id=a][flip]", "[lyc id=a width=8 height=8 color=0000FF][flip]",
                                "[lytweendel id=a]"};
    for (const bool byTimer : {false, true}) {
        for (const char* sync : syncs) {
            for (const char* end : ends) {
                SCOPED_TRACE(std::string(byTimer ? "timer " : "click ") + sync + " " + end);
                start(std::string("[lyc id=a width=8 height=8 color=FF0000]\n"
                                  "[lyc id=b width=20 height=16 color=00FF00][lyprop id=b left=40 top=30]\n"
                                  "[lyc id=t width=1 height=1 color=000000][flip]\n"
                                  "[setonclick id=b label=skipanim call=1]\n") +
                      (byTimer ? "[lytween id=t param=alpha from=0 to=255 time=1000 label=skipanim call=1]\n"
                               : "") +
                      sync + "\n[var name=passed data=1]\n[stop]\n*skipanim\n" + end +
                      "\n[var name=handled data=1]\n[return]");
                ASSERT_EQ(runState(), S::STATUS_WAITING);
                harness.frame(16);
                harness.frame(1000);
                if (!byTimer) clickButton();
                harness.frame();
                harness.frame();
                expectHandledAndGoneOn();
            }
        }
    }
}

// A transition the player may not skip holds the script until it ends. A handler called over that wait (from
// a timer tween's completion: the layers take no clicks while a transition runs) that outlasts the
// transition, or starts a transition of its own that stops the first, leaves the script waiting for nothing
// once it returns unless the wait ends however the transition goes; nor does the first transition's end cut
// the handler's own wait short.
TEST_F(TweenTagsTest, AHandlerOverAnUnskippableTransitionLeavesTheScriptToGoOn) {
    const char* const handlers[] = {"[trans type=1 time=100]", "[wait time=2000]"};
    for (const char* handler : handlers) {
        SCOPED_TRACE(handler);
        start(std::string("[lyc id=t width=1 height=1 color=000000][flip]\n"
                          "[lytween id=t param=alpha from=0 to=255 time=100 label=handler call=1]\n"
                          "[lyc id=a width=8 height=8 color=FF0000][trans type=1 time=1000 input=0]\n"
                          "[var name=passed data=1]\n[stop]\n*handler\n") +
              handler + "\n[var name=handled data=1]\n[return]");
        ASSERT_EQ(runState(), S::STATUS_WAITING);
        harness.frame(16);
        harness.frame(200);
        ASSERT_EQ(harness.engine().getCallStack().size(), 1u) << harness.logText();
        harness.frame(1000);
        harness.frame();
        if (handler[1] == 'w') {
            EXPECT_EQ(harness.var("handled"), "") << "the handler's wait holds";
        }
        // Long enough for the handler's wait or transition; then the script goes on.
        for (int i = 0; i < 40 && harness.var("passed").empty(); ++i) harness.frame(100);
        expectHandledAndGoneOn();
    }
}

TEST_F(TweenTagsTest, EmptyTweensetAndStrayEndDoNothingHarmful) {
    start("[/tweenset][tweenset][lytween id=nothing param=left to=1][/tweenset]");
    EXPECT_EQ(stage->getTweens().countTweens(), 1u);
    harness.frame();
    harness.frame();
    EXPECT_EQ(stage->getTweens().countTweens(), 0u);
}

TEST_F(TweenTagsTest, MessageLayerTweensAreKeptByTheStage) {
    start("[lytween id=~ param=alpha from=0 to=255 time=1000]");
    const auto& ids = stage->getMessageLayerTweens("");
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(stage->findMessageLayer("")->layer->getAlpha(), 0.0f);
    CScriptBlock del("lytweendel");
    del.parameters["id"] = "~";
    harness.engine().dispatchTag(del, CTolvane::EDispatch::kLive);
    EXPECT_EQ(stage->findMessageLayer("")->layer->getAlpha(), 1.0f);
}

// Layers deleted while tweens (running or still queued in a set) drive them must never be written again;
// the sanitizer build turns such a write into a failure.
TEST_F(TweenTagsTest, DeletedLayersEndTheirTweensSafely) {
    start("[lyc id=a width=8 height=8 color=FF0000][lyc id=b width=8 height=8 color=00FF00][flip]\n"
          "[lytween id=a param=left from=0 to=50 time=100]\n"
          "[tweenset][lytween id=a param=top to=9 time=50][lytween id=b param=top to=9 time=50][/tweenset]\n"
          "[lydel id=a][lydel id=b]");
    EXPECT_FALSE(layer("a"));
    harness.frames(20, 16);
    EXPECT_EQ(stage->getTweens().countTweens(), 0u);
}

// The window's picture after script has run frames frames on a stage of its own, drawing each; the scene
// game's files (its fixed-advance font among them) are there.
std::vector<uint32_t> pictureAfterFrames(const std::string& script, int frames) {
    CEngineHarness harness;
    frame_skip_scenes::writeSceneGame(harness, script + "\n[stop]\n");
    auto stage = attachStage(harness);
    EXPECT_FALSE(harness.boot());
    for (int i = 0; i < frames; ++i) {
        harness.frame();
        stage->draw();
    }
    return harness.nativeWindow.getScreen().pixels;
}

// On the software renderer a layer keeps its resampled pixels while it only moves; a parent's scale or turn
// reaches it as a new world matrix, never as a change of its own, and must be resampled all the same. Each
// tween ends where the same scene set at once shows it: children of a group, of a group's group, the
// characters of text tweens and a message layer hosted in a group.
TEST(TweenedParentsTest, WhatAParentsTweenEndsAtShowsAsIfSetAtOnce) {
    const std::string kGroup = "[lyc id=bg width=64 height=48 color=0000FF][lyc id=g.h.1 file=pic]"
                               "[lyprop id=g.h.1 left=8 top=6][lyc id=g.2 width=10 height=10 color=FFFFFF00]"
                               "[lyprop id=g.2 left=40 top=30][flip]";
    const std::string kText = std::string(frame_skip_scenes::kTextSetup);
    const struct {
        const char* name;
        std::string tweened; // reaches its end within the frames run
        std::string atOnce;
    } cases[] = {
        {"a group's y scale", kGroup + "[lytween id=g param=yscale from=10 to=100 time=300]", kGroup},
        {"a group's x scale", kGroup + "[lytween id=g param=xscale from=100 to=180 time=300]",
         kGroup + "[lyprop id=g xscale=180][flip]"},
        {"a group's turn", kGroup + "[lytween id=g param=rotate from=0 to=20 time=300]",
         kGroup + "[lyprop id=g rotate=20][flip]"},
        {"the turn of a group's group", kGroup + "[lytween id=g.h param=rotate from=40 to=0 time=300]",
         kGroup},
        {"text scaled in", kText + "[scetween mode=add type=in param=yscale diff=-90 time=100]AB[@]",
         kText + "AB[@]"},
        {"text turned in", kText + "[scetween mode=add type=in param=rotate diff=30 time=100]AB[@]",
         kText + "AB[@]"},
        {"blocks scaled in whole",
         kText + "[scetween mode=add type=in param=entirexscale diff=-90 time=100]AB[@]", kText + "AB[@]"},
        {"a message layer zoomed by its group",
         kText + "[chgmsg id=M.t layered=1][flip][lytween id=M param=yscale from=10 to=100 time=300]AB[@]",
         kText + "[chgmsg id=M.t layered=1][flip]AB[@]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint32_t> reference = pictureAfterFrames(c.atOnce, 40);
        EXPECT_EQ(pictureAfterFrames(c.tweened, 40), reference);
    }
}

class TransTest : public TweenTagsTest {
protected:
    // A blue front page and a red back page waiting to be shown.
    static constexpr const char* kScenes = "[lyc id=bg width=64 height=48 color=0000FF][flip]\n"
                                           "[lyc id=bg width=64 height=48 color=FF0000]\n";
};

TEST_F(TransTest, CrossfadeBlendsTheScenesAndResumesTheScript) {
    start(std::string(kScenes) + "[trans type=1 time=200]\n[var name=after data=1]");
    EXPECT_EQ(runState(), S::STATUS_TRANSITION);
    EXPECT_EQ(drawnPixel(5, 5), 0x0000FFu) << "the new scene starts invisible";
    harness.frame(16);
    harness.frame(100);
    const uint32_t half = drawnPixel(5, 5);
    EXPECT_NEAR(int(half >> 16), 128, 2);
    EXPECT_NEAR(int(half & 0xFF), 127, 2);
    harness.frame(100);
    EXPECT_EQ(harness.var("after"), "1");
    EXPECT_EQ(drawnPixel(5, 5), 0xFF0000u);
    EXPECT_EQ(stage->getTransitionMode(), CStage::kTransitionNone);
    EXPECT_NE(harness.var("s.clickskip"), "1");
}

TEST_F(TransTest, ClickSkipsAFlipsOnce) {
    start(std::string(kScenes) + "[trans type=1 time=1000]\n[var name=after data=1]");
    harness.frame(16);
    harness.input->click();
    harness.frame(16);
    harness.frame(16);
    EXPECT_EQ(harness.var("after"), "1");
    EXPECT_EQ(harness.var("s.clickskip"), "1");
    EXPECT_EQ(drawnPixel(5, 5), 0xFF0000u) << "the new scene stays shown";
    EXPECT_EQ(stage->getTransitionTweenId(), 0);
}

TEST_F(TransTest, InputModesDecideWhetherAClickSkips) {
    struct SCase {
        const char* input;
        S::STATUS state;
    };
    for (const SCase& c : {SCase{"input=0", S::STATUS_WAITING}, SCase{"input=2", S::STATUS_WAITING},
                           SCase{"input=7", S::STATUS_TRANSITION}, SCase{"", S::STATUS_TRANSITION}}) {
        SCOPED_TRACE(c.input);
        start(std::string(kScenes) + "[trans type=1 time=1000 " + c.input + "]\n[var name=after data=1]");
        EXPECT_EQ(runState(), c.state);
        harness.input->click();
        harness.frame(16);
        harness.frame(16);
        EXPECT_EQ(harness.var("after") == "1", c.state == S::STATUS_TRANSITION);
        harness.frame(1000);
        EXPECT_EQ(harness.var("after"), "1");
        harness.engine().getVariables().setString("after", "");
    }
}

// A window button's handler takes the script from a transition that does not wait for input: the
// transition ends first, so that its end cannot later release the handler's own click wait.
TEST_F(TransTest, AWindowButtonEndsATransitionThatTakesNoInput) {
    start(std::string("[setonwindowbutton button=0 label=closing]\n") + kScenes +
          "[trans type=1 time=1000 input=0]\n[var name=after data=1]\n[stop]\n"
          "*closing\n[var name=handled data=1]@[var name=released data=1]");
    ASSERT_EQ(runState(), S::STATUS_WAITING);
    harness.frame(16);
    EXPECT_TRUE(harness.engine().onWindowButton(0));
    EXPECT_EQ(drawnPixel(5, 5), 0xFF0000u) << "the new scene is shown at once";
    harness.frames(2, 16);
    EXPECT_EQ(harness.var("handled"), "1");
    EXPECT_EQ(runState(), S::STATUS_CLICK_WAIT);
    harness.frame(1000);
    harness.frames(2, 16);
    EXPECT_EQ(runState(), S::STATUS_CLICK_WAIT);
    EXPECT_EQ(harness.var("released"), "");
    EXPECT_EQ(harness.var("after"), "");
}

TEST_F(TransTest, TypeZeroShowsTheSceneAndWaitsOneFrame) {
    start(std::string(kScenes) + "[trans type=0]\n[var name=after data=1]");
    EXPECT_EQ(runState(), S::STATUS_WAITING);
    EXPECT_EQ(drawnPixel(5, 5), 0xFF0000u);
    harness.frame();
    EXPECT_EQ(harness.var("after"), "1");
}

TEST_F(TransTest, ASecondTransitionEndsOnceAndResumesTheScript) {
    start(std::string(kScenes) + "[trans type=1 time=300]\n[var name=after data=1]");
    harness.frame(16);
    CScriptBlock again("trans");
    again.parameters = {{"type", "1"}, {"time", "100"}};
    harness.engine().dispatchTag(again, CTolvane::EDispatch::kLive);
    EXPECT_EQ(stage->getTweens().countTweens(), 2u);
    harness.frame(16);
    harness.frame(100);
    EXPECT_EQ(harness.var("after"), "1") << "the script returns to running, not to the first transition";
    EXPECT_EQ(drawnPixel(5, 5), 0xFF0000u) << "flipped once";
    harness.frame(300);
    EXPECT_EQ(drawnPixel(5, 5), 0xFF0000u) << "the replaced transition flips nothing later";
}

// A transition stopped half way by a new one must not leave its fade or its rule mask on the transition
// layer.
TEST_F(TransTest, ATransitionReplacedHalfWayLeavesNothingBehind) {
    writeGrayPng("rule.png", 64, 48, [](int x, int) { return uint8_t(x < 32 ? 0 : 255); });
    start(std::string(kScenes) + "[trans type=2 rule=rule time=300]\n[var name=after data=1]");
    harness.frame(16);
    harness.frame(100);
    EXPECT_NE(drawnPixel(5, 5), drawnPixel(40, 5)) << "the wipe has drawn through its mask";
    CScriptBlock fade("trans");
    fade.parameters = {{"type", "1"}, {"time", "200"}};
    harness.engine().dispatchTag(fade, CTolvane::EDispatch::kLive);
    harness.frame(16);
    harness.frame(100);
    EXPECT_EQ(drawnPixel(5, 5), drawnPixel(40, 5)) << "a crossfade mixes the whole screen alike";
    harness.frame(100);
    EXPECT_EQ(harness.var("after"), "1");

    // A crossfade stopped at about a third, then a wipe: the part already wiped shows the new scene fully.
    start("[lyc id=bg width=64 height=48 color=FF0000][flip]\n[lyc id=bg width=64 height=48 color=00FF00]\n"
          "[trans type=1 time=300]");
    harness.frame(16);
    harness.frame(100);
    CScriptBlock wipe("trans");
    wipe.parameters = {{"type", "2"}, {"rule", "rule"}, {"time", "300"}};
    harness.engine().dispatchTag(wipe, CTolvane::EDispatch::kLive);
    harness.frame(16);
    harness.frame(150);
    EXPECT_EQ(drawnPixel(5, 5), 0x00FF00u);
    EXPECT_EQ(drawnPixel(40, 5), 0xFF0000u) << "the bright part still shows the old scene";
}

TEST_F(TransTest, RuleWipeTilesASmallRuleAndSweepsWithASoftEdge) {
    // Half the screen wide: dark on the left of each tile, bright on the right.
    writeGrayPng("rule.png", 32, 48, [](int x, int) { return uint8_t(x < 16 ? 0 : 255); });
    start(std::string(kScenes) + "[trans type=2 rule=rule time=300 vague=32]\n[var name=after data=1]");
    EXPECT_EQ(stage->getWipeStep(), -32);
    ASSERT_TRUE(stage->getRuleSurface());
    EXPECT_EQ(stage->getRuleSurface()->getWidth(), 64);
    harness.frame(16);
    harness.frame(150);
    EXPECT_EQ(drawnPixel(5, 5), 0xFF0000u) << "dark parts of the rule show the new scene first";
    EXPECT_EQ(drawnPixel(37, 5), 0xFF0000u) << "the rule is repeated across";
    EXPECT_EQ(drawnPixel(25, 5), 0x0000FFu);
    EXPECT_EQ(drawnPixel(57, 5), 0x0000FFu);
    harness.frame(150);
    EXPECT_EQ(harness.var("after"), "1");
    EXPECT_EQ(drawnPixel(57, 5), 0xFF0000u);
}

TEST_F(TransTest, VagueEdgeMixesTheScenesAlongTheRuleGradient) {
    // Rule values rise by 4 a column: 0 at the left edge, 252 at the right.
    writeGrayPng("ramp.png", 64, 48, [](int x, int) { return uint8_t(x * 4); });
    start(std::string(kScenes) + "[trans type=2 rule=ramp time=319 vague=64]");
    harness.frame(16);
    harness.frame(160); // the step is half way: -64 + 383 / 2
    EXPECT_EQ(drawnPixel(0, 5), 0xFF0000u) << "far below the step: the new scene";
    EXPECT_EQ(drawnPixel(63, 5), 0x0000FFu) << "far above it: the old one";
    const uint32_t edge = drawnPixel(24, 5);
    EXPECT_GT(edge >> 16, 0x10u) << std::hex << edge;
    EXPECT_GT(edge & 0xFF, 0x10u) << "inside the soft edge both scenes show";
}

TEST_F(TransTest, BadRulesAreReportedAndTheScriptGoesOn) {
    harness.writeFile("colour.png", "not a picture");
    start(std::string(kScenes) + "[trans type=2 rule=missing time=100]\n[trans type=2 rule=colour time=100]\n"
                                 "[var name=after data=1]");
    EXPECT_EQ(harness.logLinesWith("ルール画像が読み込めません。").size(), 2u);
    EXPECT_EQ(harness.var("after"), "1");
    EXPECT_EQ(stage->getTransitionMode(), CStage::kTransitionNone);
    EXPECT_EQ(stage->getTransitionTweenId(), 0);
}

TEST_F(TransTest, ColourRuleIsNotGray) {
    auto surface = makeSurface();
    ASSERT_FALSE(surface->create(4, 4, kSurfaceFormatOpaque, kSurfaceFlagNone));
    writePng("colour.png", surface);
    start(std::string(kScenes) + "[trans type=2 rule=colour time=100]");
    EXPECT_EQ(harness.logLinesWith("フォーマットがグレースケールではありません。").size(), 1u);
}

TEST_F(TransTest, NothingHappensDuringADebugSkip) {
    start(std::string(kScenes));
    harness.engine().setDebugSkipTarget(99);
    CScriptBlock trans("trans");
    trans.parameters = {{"type", "1"}, {"time", "100"}};
    harness.engine().dispatchTag(trans, CTolvane::EDispatch::kLive);
    EXPECT_EQ(stage->getTransitionMode(), CStage::kTransitionNone);
    harness.engine().setDebugSkipTarget(0);
}

} // namespace
} // namespace tolvane

namespace tolvane {
namespace {

// A misspelt curve name still eases linearly, but says so at the warning level, for lytween and scetween
// alike; the names the tags know, "none" among them, and a missing ease say nothing.
TEST(TweenEaseNames, AnEaseThatNamesNoCurveIsAWarning) {
    const char kWarning[] = "指定されたeaseが見つかりません。";
    const struct {
        const char* ease; // the parameter as written, "" for none
        bool warned;
    } kCases[] = {
        {"", false},
        {" ease=easeout_back", false},
        {" ease=easeinout_bounce", false},
        {" ease=none", false},
        {" ease=easeout_bak", true},
        {" ease=linear", true},
        {" ease=EASEIN_QUAD", true},
    };
    for (const auto& c : kCases) {
        for (const char* tag :
             {"[lytween id=a param=left from=0 to=10 time=100", "[scetween mode=add type=in "
                                                                "param=alpha diff=-255 time=100"}) {
            for (const int level : {1, 2}) {
                SCOPED_TRACE(std::string(tag) + c.ease + "] at level " + std::to_string(level));
                CEngineHarness h;
                h.writeFile("main.iet", std::string("[lyc id=a width=8 height=8 color=FF0000]\n") + tag +
                                            c.ease + "]\n[var name=f.after data=1]\n[stop]\n");
                ASSERT_FALSE(h.boot("main.iet", level));
                h.frame();
                EXPECT_EQ(h.logLinesWith(kWarning).size(), c.warned && level >= 2 ? 1u : 0u);
                EXPECT_EQ(h.intVar("f.after"), 1);
            }
        }
    }
}

} // namespace
} // namespace tolvane
