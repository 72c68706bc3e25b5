// The Ogg Theora frame source over files Debian's ffmpeg encodes at test time (skipped without a Theora
// encoder): pacing by the test clock and the delay margin, the end and the loop, the "_m." alpha file,
// chroma layouts, and files that must not open or must not hang the drawing thread.
#include "core/file.h"
#include "graphics/surface.h"
#include "platform/clock.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/video_fixtures.h"
#include "video/theora.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>

namespace tolvane {
namespace {

using namespace testing_videos;
using testing_images::makeTempFolder;
using testing_images::readBytes;
using testing_images::writeBytes;

constexpr int kTolerance = 6;

class TheoraTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ffmpegHasTheora()) GTEST_SKIP() << "ffmpeg cannot encode Theora here";
        folder = makeTempFolder("theora");
        setTickSource(&clock);
    }
    void TearDown() override {
        if (video) video->stop();
        setTickSource(nullptr);
    }

    std::string make(const std::string& name, const STheoraShape& shape) {
        const std::string path = folder + "/" + name;
        EXPECT_TRUE(makeTheora(path, shape)) << name;
        return path;
    }
    // Opens path; true on failure, like open.
    bool openPath(const std::string& path, bool loop = false) {
        auto file = std::make_shared<CFile>();
        if (file->open(path)) return true;
        video = makeTheora();
        video->setFinishCallback([this] { ++finishes; });
        return video->open(surface, file, loop);
    }
    // The frame number shown, read from the luma level 40 N + 20 of the default shape.
    int shownFrame() {
        const int level = int(surface->getPixelAt(4, 4) & 0xFF);
        for (int n = 0; n < 8; ++n)
            if (std::abs(level - (40 * n + 20)) <= kTolerance) return n;
        return -1;
    }
    void step(uint32_t ms) {
        clock.advance(ms);
        video->update();
    }

    std::string folder;
    CManualClock clock{5000};
    std::shared_ptr<CSurface> surface = makeSurface();
    std::shared_ptr<CTheora> video;
    int finishes = 0;
};

TEST_F(TheoraTest, AdvancesAtMostOneFramePerUpdateUnlessTheMarginAllowsAJump) {
    STheoraShape shape;
    shape.frames = 8;
    const std::string path = make("slow.ogv", shape);
    ASSERT_FALSE(openPath(path));
    EXPECT_EQ(surface->getWidth(), 32);
    EXPECT_EQ(surface->getFormat(), kSurfaceFormatAlpha);
    EXPECT_NEAR(video->getMsPerFrame(), 33.33f, 0.01f);
    EXPECT_FALSE(video->hasAlphaSource());
    // A display of 20 frames per second plays the 30 frames per second video slowed down.
    video->update();
    EXPECT_EQ(shownFrame(), 0);
    EXPECT_EQ(surface->getPixelAt(4, 4) >> 24, 255u);
    for (int n = 1; n <= 3; ++n) {
        step(50);
        EXPECT_EQ(shownFrame(), n);
    }

    // With a margin of 100 ms a stall of half a second jumps ahead.
    shape.frames = 24;
    shape.luma = "N*8+10";
    ASSERT_FALSE(openPath(make("long.ogv", shape)));
    video->setDelayMargin(100);
    video->update();
    step(500);
    EXPECT_EQ(video->getDueIndex(), 1 + 15); // one frame, then min(15 late frames, 30)
    step(16);
    EXPECT_NEAR(int(surface->getPixelAt(4, 4) & 0xFF), 16 * 8 + 10, kTolerance);
}

TEST_F(TheoraTest, TheEndStopsOnceAndALoopGoesOn) {
    const std::string path = make("short.ogv", STheoraShape());
    ASSERT_FALSE(openPath(path));
    video->update();
    for (int i = 0; i < 8 && finishes == 0; ++i) step(40);
    EXPECT_EQ(finishes, 1);
    EXPECT_FALSE(video->isPlaying());
    step(40); // stopped: nothing more happens
    EXPECT_EQ(finishes, 1);

    finishes = 0;
    ASSERT_FALSE(openPath(path, true));
    video->update();
    std::vector<int> shown;
    for (int i = 0; i < 10; ++i) {
        step(34);
        shown.push_back(shownFrame());
    }
    EXPECT_EQ(shown, (std::vector<int>{1, 2, 3, 0, 1, 2, 3, 0, 1, 2}));
    EXPECT_TRUE(video->isPlaying());
    EXPECT_EQ(finishes, 0);
}

TEST_F(TheoraTest, TheMaskFileGivesTheAlphaWhenItsPictureMatches) {
    const std::string path = make("op.ogv", STheoraShape());
    STheoraShape mask;
    mask.luma = "90";
    make("op_m.ogv", mask);
    ASSERT_FALSE(openPath(path));
    EXPECT_TRUE(video->hasAlphaSource());
    video->update();
    EXPECT_NEAR(int(surface->getPixelAt(4, 4) >> 24), 90, kTolerance);
    step(34);
    EXPECT_EQ(shownFrame(), 1);
    EXPECT_NEAR(int(surface->getPixelAt(4, 4) >> 24), 90, kTolerance);

    // A mask of another size is not read at all.
    const std::string other = make("ed.ogv", STheoraShape());
    mask.width = 16;
    make("ed_m.ogv", mask);
    ASSERT_FALSE(openPath(other));
    EXPECT_FALSE(video->hasAlphaSource());
    video->update();
    EXPECT_EQ(surface->getPixelAt(4, 4) >> 24, 255u);
}

TEST_F(TheoraTest, ChromaIsReadAtItsOwnResolution) {
    // Left half red, right half blue (in full-range terms), or top and bottom for 4:2:2, whose rows are
    // not halved.
    const struct {
        const char* format;
        const char* split;
    } kCases[] = {{"yuv420p", "X"}, {"yuv422p", "Y"}, {"yuv444p", "X"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.format);
        STheoraShape shape;
        shape.width = 64;
        shape.height = 32;
        shape.frames = 1;
        shape.pixelFormat = c.format;
        const std::string half = std::string("lt(") + c.split + "," + (c.split[0] == 'X' ? "W" : "H") + "/2)";
        shape.luma = "100";
        shape.cb = "if(" + half + ",90,220)";
        shape.cr = "if(" + half + ",220,90)";
        ASSERT_FALSE(openPath(make(std::string(c.format) + ".ogv", shape)));
        video->update();
        const bool columns = c.split[0] == 'X';
        // Well inside each half: a reader that takes 4:2:0 positions in a finer plane lands in the wrong one.
        const uint32_t first = surface->getPixelAt(columns ? 8 : 30, columns ? 12 : 4);
        const uint32_t second = surface->getPixelAt(columns ? 52 : 30, columns ? 12 : 26);
        EXPECT_GT(int(first >> 16 & 0xFF), int(first & 0xFF) + 100) << std::hex << first;    // red
        EXPECT_GT(int(second & 0xFF), int(second >> 16 & 0xFF) + 100) << std::hex << second; // blue
    }
}

// Rewrites the identification header (the first packet) of the file at path; a new file's path.
std::string patchHeader(const std::string& folder, const std::string& path, size_t at,
                        const std::vector<uint8_t>& bytes, const std::string& name) {
    std::vector<SOggPage> pages = readOggPages(readBytes(path));
    EXPECT_FALSE(pages.empty());
    for (size_t i = 0; i < bytes.size(); ++i) pages[0].body[at + i] = bytes[i];
    const std::string out = folder + "/" + name;
    writeBytes(out, writeOggPages(pages));
    return out;
}

TEST_F(TheoraTest, FilesThatMustNotOpen) {
    const std::string good = make("good.ogv", STheoraShape());
    STheoraShape withAudio;
    withAudio.withAudio = true;
    // Offsets in the identification header: picture width at 14 (24 bits), frame rate at 22 and 26.
    const struct {
        const char* name;
        std::string path;
    } kCases[] = {
        {"a frame-rate numerator of 0", patchHeader(folder, good, 22, {0, 0, 0, 0}, "zero_numerator.ogv")},
        {"a frame-rate denominator of 0",
         patchHeader(folder, good, 26, {0, 0, 0, 0}, "zero_denominator.ogv")},
        {"a picture beyond the size cap",
         patchHeader(folder, good, 10, {0x01, 0x20, 0x00, 0x02, 0x00, 0x11, 0x00, 0x00, 0x00, 0x10},
                     "huge.ogv")},
        {"an audio stream begun after the video", make("audio.ogv", withAudio)},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(openPath(c.path));
        EXPECT_FALSE(video->isPlaying());
    }
    // Cutting the file inside its headers leaves it unreadable as well.
    std::vector<uint8_t> bytes = readBytes(good);
    bytes.resize(60);
    writeBytes(folder + "/cut.ogv", bytes);
    EXPECT_TRUE(openPath(folder + "/cut.ogv"));
    EXPECT_FALSE(openPath(good));
}

TEST_F(TheoraTest, ALoopingFileWhosePacketsAllFailEndsInsteadOfHanging) {
    // Every data packet marked as a header packet: the decoder refuses them all.
    std::vector<SOggPage> pages = readOggPages(readBytes(make("bad.ogv", STheoraShape())));
    for (SOggPage& page : pages)
        if (page.granule > 0)
            for (size_t start : packetStarts(page))
                if (start < page.body.size()) page.body[start] |= 0x80;
    writeBytes(folder + "/bad_loop.ogv", writeOggPages(pages));
    ASSERT_FALSE(openPath(folder + "/bad_loop.ogv", true));
    auto done = std::async(std::launch::async, [this] {
        video->update();
        step(40);
    });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "update hangs";
    EXPECT_FALSE(video->isPlaying());
    EXPECT_EQ(finishes, 1);
}

TEST_F(TheoraTest, StopEndsTheDecodeThread) {
    ASSERT_FALSE(openPath(make("stop.ogv", STheoraShape()), true));
    video->update();
    step(34);
    video->stop();
    EXPECT_FALSE(video->isPlaying());
    const int shown = shownFrame();
    step(34); // no decoder: nothing happens
    EXPECT_EQ(shownFrame(), shown);
    EXPECT_EQ(finishes, 0);
}

} // namespace
} // namespace tolvane
