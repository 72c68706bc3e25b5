// The ".mja" frame source over animations written by our builder from JPEGs ImageMagick makes at test time:
// frame timing by the test clock, the end and the loop, alpha, and files whose frame table must end early
// or that must not open.
#include "core/file.h"
#include "graphics/surface.h"
#include "platform/clock.h"
#include "tests/support/image_fixtures.h"
#include "tools/mja_builder.h"
#include "video/mja.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tolvane {
namespace {

using namespace testing_images;

// Every frame JPEG is 16 by 8; the first test checks that the surface width follows the file.
constexpr int kWidth = 16;
constexpr int kHeight = 8;
// ImageMagick is asked for quality 100 without chroma subsampling, so flat colours stay within the
// few levels of tolerance the checks allow.
const std::vector<std::string> kExact = {"-quality", "100", "-sampling-factor", "1x1"};

// Frame k is a flat picture whose red is 40 k + 20.
uint8_t redOf(int frame) {
    // Frames 0 to 3 give 20, 60, 100 and 140: 40 apart, so the window of 6 in shownFrame can match
    // only one frame.
    return uint8_t(40 * frame + 20);
}

std::string flatJpeg(const std::string& folder, const std::string& layout, uint8_t value, int index) {
    // A "gray" picture has one channel that carries value; any other layout has three, with value
    // first and 60 and 100 after it.
    const size_t channels = layout == "gray" ? 1 : 3;
    std::vector<uint8_t> pixels;
    for (int i = 0; i < kWidth * kHeight; ++i) {
        pixels.push_back(value);
        for (size_t c = 1; c < channels; ++c) pixels.push_back(uint8_t(c == 1 ? 60 : 100));
    }
    // The layout and index in the file name give each conversion its own file in the shared
    // folder.
    const std::vector<uint8_t> jpeg =
        convertRaw(folder, pixels, kWidth, kHeight, layout, kExact, layout + std::to_string(index) + ".jpg");
    return std::string(jpeg.begin(), jpeg.end());
}

class MjaTest : public ::testing::Test {
protected:
    // The four frames are built once for the whole suite: the red of frame k is redOf(k), and its
    // alpha is 50 k + 30, so 30, 80, 130 and 180.
    static void SetUpTestSuite() {
        folder = makeTempFolder("mja");
        for (int k = 0; k < 4; ++k) {
            mjabuilder::Frame frame;
            frame.jpeg = flatJpeg(folder, "rgb", redOf(k), k);
            frame.alpha = flatJpeg(folder, "gray", uint8_t(50 * k + 30), k);
            frames.push_back(frame);
        }
    }

    // update then reads time from the manual clock. TearDown removes it, so nothing reads the
    // fixture's clock after the fixture is gone.
    void SetUp() override { setTickSource(&clock); }
    void TearDown() override { setTickSource(nullptr); }

    // Opens bytes written to a file; true on failure, like open.
    bool openBytes(const std::string& bytes, bool loop = false) {
        // serial gives each open in a test its own file; one test opens ten.
        const std::string path = folder + "/anim" + std::to_string(serial++) + ".mja";
        writeBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
        auto file = std::make_shared<CFile>();
        if (file->open(path)) return true;
        mja = makeMja();
        // Every test counts callbacks: the end must fire once, and a loop must never fire.
        mja->setFinishCallback([this] { ++finishes; });
        return mja->open(surface, file, loop);
    }
    // Bits 16 to 23 of the centre pixel hold its red.
    int shownRed() { return int(surface->getPixelAt(kWidth / 2, kHeight / 2) >> 16 & 0xFF); }
    // A red of 62, for example, is within 6 of 60 and gives frame 1; a red near no frame gives -1.
    int shownFrame() {
        const int red = shownRed();
        for (int k = 0; k < 4; ++k)
            if (std::abs(red - redOf(k)) <= 6) return k;
        return -1;
    }

    static std::string folder;
    static std::vector<mjabuilder::Frame> frames;
    CManualClock clock{5000};
    std::shared_ptr<CSurface> surface = makeSurface();
    std::shared_ptr<CMja> mja;
    int finishes = 0;
    int serial = 0;
};

std::string MjaTest::folder;
std::vector<mjabuilder::Frame> MjaTest::frames;

TEST_F(MjaTest, FramesFollowTheClockAndTheLastEndsThePlay) {
    ASSERT_FALSE(openBytes(mjabuilder::build(30, frames, false)));
    EXPECT_EQ(mja->getFrames().size(), 4u);
    EXPECT_EQ(surface->getFormat(), kSurfaceFormatOpaque);
    EXPECT_EQ(surface->getWidth(), kWidth);
    EXPECT_EQ(shownFrame(), 0); // open shows frame 0
    EXPECT_TRUE(mja->isPlaying());
    mja->update(); // starts the clock
    // Frame k during [33.3 k, 33.3 (k + 1)) ms after the first update.
    const struct {
        uint32_t at;
        int frame;
    } kSteps[] = {{33, 0}, {34, 1}, {66, 1}, {67, 2}};
    uint32_t now = 0;
    for (const auto& step : kSteps) {
        // The clock only moves forward, so each step advances by the gap from the previous time.
        clock.advance(step.at - now);
        now = step.at;
        mja->update();
        EXPECT_EQ(shownFrame(), step.frame) << "at " << step.at << " ms";
    }
    EXPECT_EQ(finishes, 0);
    // 100 ms divided by 33.3 is 3, the last frame, so this update ends the play and fires the
    // callback.
    clock.advance(100 - now); // frame 3, the last: the end
    mja->update();
    EXPECT_EQ(shownFrame(), 3);
    EXPECT_EQ(finishes, 1);
    EXPECT_FALSE(mja->isPlaying());
    // A later update after the end neither fires again nor changes the picture.
    clock.advance(500);
    mja->update();
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(shownFrame(), 3);
}

TEST_F(MjaTest, ALoopShowsTheLastFrameForOneUpdateThenStartsAgain) {
    // At 10 frames a second a frame lasts 100 ms, so 350 ms falls inside frame 3. The next 16 ms
    // stays within frame 3's time, yet frame 0 must come back.
    ASSERT_FALSE(openBytes(mjabuilder::build(10, frames, false), true));
    mja->update();
    clock.advance(350); // past the last frame's start
    mja->update();
    EXPECT_EQ(shownFrame(), 3);
    clock.advance(16);
    mja->update();
    EXPECT_EQ(shownFrame(), 0);
    clock.advance(100);
    mja->update();
    EXPECT_EQ(shownFrame(), 1);
    EXPECT_TRUE(mja->isPlaying());
    EXPECT_EQ(finishes, 0);
}

TEST_F(MjaTest, AlphaJpegsGiveEachPixelItsAlpha) {
    ASSERT_FALSE(openBytes(mjabuilder::build(10, frames, true)));
    // The table keeps each frame's alpha JPEG size exactly as the builder wrote it.
    EXPECT_EQ(mja->getFrames()[1].alphaSize, frames[1].alpha.size());
    EXPECT_EQ(surface->getFormat(), kSurfaceFormatAlpha);
    // Frame 0's alpha is 30. At 10 frames a second, 150 ms later frame 1 is shown, and its alpha
    // is 80.
    EXPECT_NEAR(int(surface->getPixelAt(3, 3) >> 24), 30, 4);
    mja->update();
    clock.advance(150);
    mja->update();
    EXPECT_EQ(shownFrame(), 1);
    EXPECT_NEAR(int(surface->getPixelAt(3, 3) >> 24), 80, 4);
}

TEST_F(MjaTest, TheFrameTableEndsAtTheFirstFrameThatIsNotWhole) {
    const std::string two = mjabuilder::build(30, {frames[0], frames[1]}, false);
    const std::string twoWithAlpha = mjabuilder::build(30, {frames[0], frames[1]}, true);
    std::string beyondCap = two;
    // This puts a frame size one past CMja::kMaxFrameBytes after the two frames and adds 64 filler
    // bytes, so the size is over the cap.
    mjabuilder::putU32(beyondCap, CMja::kMaxFrameBytes + 1);
    beyondCap += std::string(64, '\xFF');
    const struct {
        const char* name;
        std::string bytes;
        size_t frames; // 0: open fails
    } kCases[] = {
        {"whole file", two, 2},
        {"a short size field after the last frame", two + std::string("\x10\x00", 2), 2},
        {"a size past the end of the file", two + std::string("\x00\x10\x00\x00\xFF\xD8", 6), 2},
        {"a size beyond the cap", beyondCap, 2},
        {"an alpha size past the end",
         twoWithAlpha + twoWithAlpha.substr(8, 4 + frames[0].jpeg.size()) +
             std::string("\x00\x00\x10\x00", 4),
         2},
        {"a frame cut short", two.substr(0, two.size() - 1), 1},
        {"no frame", two.substr(0, 8), 0},
        {"a frame rate of 0", std::string("MJA\0\0\0\0\0", 8) + two.substr(8), 0},
        {"no frame-rate field", std::string("MJA\0\x1E\0", 6), 0},
        {"not an animation", "PNG" + two.substr(3), 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // openBytes returns true on failure, and failure is expected exactly for the cases counted
        // as 0 frames.
        const bool failed = openBytes(c.bytes);
        EXPECT_EQ(failed, c.frames == 0);
        if (failed) {
            EXPECT_FALSE(mja->isPlaying());
            continue;
        }
        EXPECT_EQ(mja->getFrames().size(), c.frames);
        // Each file that opens shows frame 0 at once, even one whose table ends early.
        EXPECT_EQ(shownFrame(), 0);
    }
}

} // namespace
} // namespace tolvane
