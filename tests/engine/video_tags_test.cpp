// The video tag: in a layer over a real stage (".mja" animations from our builder, Theora files from
// ffmpeg), with its file lookup, loop, records and finish event; full-window over the fake player with the
// run state and the skip modes, and over the real GStreamer player headless.
#include <gtest/gtest.h>

#include "display/stage.h"
#include "display/tolvane_layer.h"
#include "graphics/jpg.h"
#include "graphics/surface.h"
#include "tests/support/stage_fixture.h"
#include "tests/support/video_fixtures.h"
#include "tools/mja_builder.h"
#include "tools/pack_builder.h"
#include "video/video.h"

#include <chrono>
#include <thread>

namespace tolvane {
namespace {

using S = CTolvane;

// A JPEG of one flat colour (0xRRGGBB).
std::string flatJpeg(uint32_t colour, int width = 16, int height = 8) {
    auto surface = makeSurface();
    surface->create(width, height, kSurfaceFormatOpaque, kSurfaceFlagNone);
    surface->fill(0xFF000000u | colour);
    std::vector<uint8_t> bytes;
    CJpg().save(surface, bytes, 100);
    return std::string(bytes.begin(), bytes.end());
}

// An animation of frames, one colour each, at framesPerSecond.
std::string animation(const std::vector<uint32_t>& colours, uint32_t framesPerSecond = 10) {
    std::vector<mjabuilder::Frame> frames;
    for (uint32_t colour : colours) frames.push_back({flatJpeg(colour), std::string()});
    return mjabuilder::build(framesPerSecond, frames, false);
}

bool near(uint32_t colour, uint32_t expected) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int(colour >> shift & 0xFF) - int(expected >> shift & 0xFF)) > 8) return false;
    return true;
}

class VideoLayerTest : public CStageFixture {
protected:
    void run(const std::string& script) {
        harness.writeFile("main.iet", script + "\n[stop]\n");
        ASSERT_FALSE(harness.boot());
        harness.frames(2);
    }
    // Draws a frame (which advances the sources) and reads a pixel of the video at the top left.
    uint32_t centre() { return drawnPixel(4, 4); }
    ISaveData::TLayerRecords& records() { return harness.saveData->layerRecords; }
};

TEST_F(VideoLayerTest, AnAnimationPlaysInItsLayerAndItsEndFiresTheEvent) {
    harness.writeFile("anim.mja", animation({0xFF0000, 0x00FF00}));
    harness.writeFile("anim.ogv", "not looked at: the animation is found first");
    run("[video id=v file=anim]\n[flip]\n[setonvideofinish id=v label=done]\n[stop]\n"
        "*done\n[var name=f.done data=1]\n[stop]");
    auto layer = std::dynamic_pointer_cast<CTolvaneLayer>(stage->getRootLayer()->findLayer("v"));
    ASSERT_TRUE(layer);
    EXPECT_TRUE(layer->isSourcePlaying());
    EXPECT_EQ(layer->getAnchorX(), 8.0f); // the centre of the picture
    // The end handler is kept with the video, which a load plays again, until it has run.
    ASSERT_EQ(records()["v"].size(), 2u);
    EXPECT_EQ(records()["v"][0].name, "video");
    EXPECT_EQ(records()["v"][1].name, "setonvideofinish");
    EXPECT_TRUE(near(centre(), 0xFF0000)); // the first draw starts the clock
    harness.clock.advance(100);
    EXPECT_TRUE(near(centre(), 0x00FF00)) << std::hex << centre();
    harness.frame();
    EXPECT_FALSE(layer->isSourcePlaying());
    EXPECT_EQ(harness.intVar("f.done"), 1);
    ASSERT_EQ(records()["v"].size(), 1u);
    EXPECT_EQ(records()["v"][0].name, "video");
    EXPECT_TRUE(harness.logLinesWith("指定されたファイルは").empty());
}

TEST_F(VideoLayerTest, FilesAreFoundByTheirContentAndLoopUnlessZero) {
    // A ".ogv" name that holds an animation plays as one.
    harness.writeFile("clip.ogv", animation({0x0000FF, 0xFFFF00}));
    harness.writeFile("notes.txt", "neither an animation nor a video");
    run("[video id=a file=clip.ogv loop=0]\n[video id=b file=clip.ogv loop= ]\n"
        "[video id=c file=missing]\n[video id=d file=notes.txt]\n[flip]\n");
    EXPECT_EQ(harness.logLinesWith("指定されたファイルは見つかりません。").size(), 1u);
    EXPECT_EQ(harness.logLinesWith("指定されたファイルは非対応形式です。").size(), 1u);
    EXPECT_FALSE(stage->getRootLayer()->findLayer("c"));
    EXPECT_FALSE(stage->getRootLayer()->findLayer("d"));
    EXPECT_EQ(records().count("d"), 0u);
    EXPECT_TRUE(near(centre(), 0x0000FF));
    for (int i = 0; i < 4; ++i) {
        harness.clock.advance(100);
        centre();
    }
    auto looping = std::dynamic_pointer_cast<CTolvaneLayer>(stage->getRootLayer()->findLayer("b"));
    auto once = std::dynamic_pointer_cast<CTolvaneLayer>(stage->getRootLayer()->findLayer("a"));
    EXPECT_TRUE(looping->isSourcePlaying());
    EXPECT_FALSE(once->isSourcePlaying());
}

TEST_F(VideoLayerTest, ATheoraVideoPlaysInALayerWithItsMask) {
    if (!testing_videos::ffmpegHasTheora()) GTEST_SKIP() << "ffmpeg cannot encode Theora here";
    testing_videos::STheoraShape shape;
    shape.luma = "200";
    ASSERT_TRUE(testing_videos::makeTheora(harness.getFolder() + "/op.ogv", shape));
    shape.luma = "0";
    ASSERT_TRUE(testing_videos::makeTheora(harness.getFolder() + "/op_m.ogv", shape));
    run("[lyc id=bg width=64 height=48 color=FF0000]\n[video id=v file=op delaymargin=50]\n[flip]\n"
        "[wait video=v]\n[var name=f.after data=1]\n");
    // The mask's black makes the video clear: the red below shows through.
    EXPECT_TRUE(near(centre(), 0xFF0000)) << std::hex << centre();
    auto layer = std::dynamic_pointer_cast<CTolvaneLayer>(stage->getRootLayer()->findLayer("v"));
    ASSERT_TRUE(layer);
    for (int i = 0; i < 20 && layer->isSourcePlaying(); ++i) {
        harness.clock.advance(40);
        centre();
        harness.frame(0);
    }
    EXPECT_FALSE(layer->isSourcePlaying());
    harness.frame();
    EXPECT_EQ(harness.intVar("f.after"), 1);
}

// The decode thread reads the end of the file a picture ahead of the draws, while the stage leaves out the
// frames in which nothing changes: the last picture still shows, then the finish event runs.
TEST_F(VideoLayerTest, ATheoraVideoShowsItsLastPictureAndEndsWhileTheStageSkipsFrames) {
    if (!testing_videos::ffmpegHasTheora()) GTEST_SKIP() << "ffmpeg cannot encode Theora here";
    // Four frames of gray 20, 60, 100 and 140.
    ASSERT_TRUE(
        testing_videos::makeTheora(harness.getFolder() + "/clip.ogv", testing_videos::STheoraShape()));
    run("[video id=v file=clip.ogv]\n[setonvideofinish id=v label=done]\n[flip]\n[wait time=6000]\n"
        "[stop]\n*done\n[var name=f.done data=1]\n[stop]");
    uint32_t last = 0;
    for (int i = 0; i < 100 && harness.intVar("f.done") != 1; ++i) {
        harness.frame();
        stage->draw();
        last = harness.nativeWindow.getScreen().pixel(4, 4) & 0xFFFFFF;
    }
    EXPECT_EQ(harness.intVar("f.done"), 1) << "the finish event never ran";
    EXPECT_TRUE(near(last, 0x8C8C8C)) << std::hex << last;
    auto layer = std::dynamic_pointer_cast<CTolvaneLayer>(stage->getRootLayer()->findLayer("v"));
    ASSERT_TRUE(layer);
    EXPECT_FALSE(layer->isSourcePlaying());
    // Played out, it changes nothing: the engine idles again.
    harness.frame();
    stage->draw();
    EXPECT_NE(harness.engine().getIdleWaitMs(), 0u);
}

// --- Full window ---

TEST(VideoFullWindow, TheScriptWaitsUntilTheVideoEndsOrItsSkipModeSkipsIt) {
    const struct {
        const char* name;
        const char* skip; // the tag's skip parameter, "" for none
        int role;         // the key role pressed, -1 none
        bool skipping;    // control skip held
        bool skipped;     // the press ends the video
    } kCases[] = {
        {"default skips on a click", "", 0, false, true},
        {"mode 1 skips while skipping", "skip=1", -1, true, true},
        {"mode 1 ignores a right click", "skip=1", 1, false, false},
        {"mode 2 skips on a right click", "skip=2", 1, false, true},
        {"mode 2 ignores a click", "skip=2", 0, false, false},
        {"mode 0 ignores a click", "skip=0", 0, false, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CEngineHarness h;
        h.writeFile("main.iet", std::string("[var name=s.videovol data=500]\n[video file=Movie.mpg ") +
                                    c.skip + "]\n[var name=f.after data=1]\n[stop]\n");
        ASSERT_FALSE(h.boot());
        h.frame();
        ASSERT_EQ(h.stage->video.played.size(), 1u);
        EXPECT_EQ(h.stage->video.played[0], std::make_pair(std::string("Movie.mpg"), 500));
        EXPECT_EQ(h.engine().getRunState(), S::STATUS_VIDEO);
        if (c.role >= 0) h.input->triggerRole(c.role);
        h.input->holdControlSkip(c.skipping);
        h.frame();
        h.input->holdControlSkip(false);
        h.frame();
        if (c.skipped) {
            EXPECT_FALSE(h.stage->video.playing);
            EXPECT_EQ(h.intVar("s.clickskip"), 1);
            EXPECT_EQ(h.intVar("f.after"), 1);
            continue;
        }
        EXPECT_EQ(h.engine().getRunState(), S::STATUS_VIDEO);
        // The end of the video (or its failure) always ends the state.
        h.stage->video.playing = false;
        h.frame();
        h.frame();
        EXPECT_EQ(h.intVar("f.after"), 1);
        EXPECT_NE(h.engine().getRunState(), S::STATUS_VIDEO);
    }
}

TEST(VideoFullWindow, TheClickWaitBeforeTheVideoSetsTheTouchFlagAndTheVideoClearsIt) {
    CEngineHarness h;
    h.writeFile("main.iet", "[var name=f.a data=1]@\n[video file=Movie.mpg]\n[stop]\n");
    ASSERT_FALSE(h.boot());
    h.frame();
    ASSERT_EQ(h.engine().getRunState(), S::STATUS_CLICK_WAIT);
    EXPECT_EQ(h.input->touchClickWaits, std::vector<bool>{true});
    h.input->click();
    h.frame();
    ASSERT_EQ(h.engine().getRunState(), S::STATUS_VIDEO);
    EXPECT_EQ(h.input->touchClickWaits, (std::vector<bool>{true, false}));
}

TEST(VideoFullWindow, AFailedStartIsLoggedAndTheScriptGoesOn) {
    CEngineHarness h;
    h.stage->video.failPlay = true;
    h.writeFile("main.iet", "[video file=broken.mpg]\n[var name=f.after data=1]\n[stop]\n");
    ASSERT_FALSE(h.boot());
    h.frame();
    EXPECT_EQ(h.logLinesWith("再生に失敗しました。").size(), 1u);
    EXPECT_EQ(h.intVar("f.after"), 1);
    EXPECT_NE(h.engine().getRunState(), S::STATUS_VIDEO);
}

TEST(VideoFullWindow, AFailedStartSaysWhenTheVideoIsOnlyInAPack) {
    const char kPackOnly[] = "全画面の動画はパックの中からは再生できません。";
    const struct {
        const char* name;
        bool loose;  // a file of that name in the game folder
        bool packed; // an entry of that name in root.pfs
        bool packOnlyLine;
    } kCases[] = {
        {"in the pack only", false, true, true},
        {"loose and in the pack", true, true, false},
        {"loose only", true, false, false},
        {"nowhere", false, false, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CEngineHarness h;
        // The fake player fails every start, as GStreamer fails a file it cannot read or does not find.
        h.stage->video.failPlay = true;
        if (c.loose) h.writeFile("intro.ogv", "not a video");
        if (c.packed) h.writeFile("root.pfs", packbuilder::buildPack({{"intro.ogv", "packed"}}, {}));
        h.writeFile("main.iet", "[video file=intro.ogv]\n[var name=f.after data=1]\n[stop]\n");
        ASSERT_FALSE(h.boot());
        h.frame();
        EXPECT_EQ(h.logLinesWith("再生に失敗しました。").size(), 1u);
        EXPECT_EQ(h.logLinesWith(kPackOnly).size(), c.packOnlyLine ? 1u : 0u);
        EXPECT_EQ(h.intVar("f.after"), 1);
    }
}

TEST(VideoFullWindow, AVideoThatFailsWhilePlayingIsLoggedAsAFailedStartAndTheScriptGoesOn) {
    CEngineHarness h;
    h.writeFile("main.iet", "[video file=cut.ogv skip=0]\n[var name=f.after data=1]\n[stop]\n");
    ASSERT_FALSE(h.boot());
    h.frame();
    ASSERT_EQ(h.engine().getRunState(), S::STATUS_VIDEO);
    h.stage->video.playing = false;
    h.stage->video.failed = true;
    h.frame();
    h.frame();
    EXPECT_EQ(h.logLinesWith("再生に失敗しました。").size(), 1u);
    EXPECT_EQ(h.intVar("f.after"), 1);
    EXPECT_NE(h.engine().getRunState(), S::STATUS_VIDEO);
}

TEST(VideoFullWindow, ADebugSkipPlaysNothing) {
    CEngineHarness h;
    h.writeFile("main.iet", "[video file=movie.mpg]\n[stop]\n");
    ASSERT_FALSE(h.boot());
    h.engine().setDebugSkipTarget(5);
    h.frame();
    EXPECT_TRUE(h.stage->video.played.empty());
    EXPECT_NE(h.engine().getRunState(), S::STATUS_VIDEO);
}

class WindowVideoStageTest : public CStageFixture {};

TEST_F(WindowVideoStageTest, GStreamerPlaysHeadlessOverTheStageAndEndsTheState) {
    if (!testing_videos::ffmpegHasTheora()) GTEST_SKIP() << "ffmpeg cannot encode Theora here";
    if (!startGstreamer()) GTEST_SKIP() << "GStreamer does not start here";
    testing_videos::STheoraShape shape;
    shape.rate = "10";
    shape.frames = 5;
    shape.luma = "220";
    shape.withAudio = true;
    ASSERT_TRUE(testing_videos::makeTheora(harness.getFolder() + "/movie.ogv", shape));
    harness.writeFile("broken.ogv", "no video at all");
    stage->setWindowVideo(std::make_shared<CVideo>());
    harness.writeFile("main.iet", "[lyc id=bg width=64 height=48 color=0000FF]\n[video file=broken.ogv]\n"
                                  "[video file=movie.ogv skip=0]\n[var name=f.after data=1]\n[stop]\n");
    ASSERT_FALSE(harness.boot());
    harness.frame();
    EXPECT_EQ(harness.logLinesWith("再生に失敗しました。").size(), 1u);
    ASSERT_EQ(harness.engine().getRunState(), S::STATUS_VIDEO);
    bool sawVideo = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (harness.engine().getRunState() == S::STATUS_VIDEO && std::chrono::steady_clock::now() < deadline) {
        // The window shows the video's light gray, not the blue layer of the tree.
        // GStreamer expands the video's limited range: 220 shows as about 235.
        if (near(drawnPixel(kWidth / 2, kHeight / 2), 0xEBEBEB)) sawVideo = true;
        harness.input->click(); // skip 0: a click changes nothing
        harness.frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(sawVideo);
    EXPECT_NE(harness.engine().getRunState(), S::STATUS_VIDEO);
    harness.frame();
    EXPECT_EQ(harness.intVar("f.after"), 1);
    EXPECT_EQ(harness.intVar("s.clickskip"), 0);
}

} // namespace
} // namespace tolvane
