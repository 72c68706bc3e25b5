#include "display/animation_layer.h"
#include "display_fixture.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tolvane {
namespace {

using namespace testing_display;

// The animation clock is the process tick, driven here by a manual clock.
class AnimationLayer : public ::testing::Test {
protected:
    CManualClock clock{5000};
    SRamTarget ram{1, 1, kSurfaceFormatOpaque, 0};
    std::shared_ptr<CDisplayObject> a = std::make_shared<CDisplayObject>();
    std::shared_ptr<CDisplayObject> b = std::make_shared<CDisplayObject>();

    void SetUp() override { setTickSource(&clock); }
    void TearDown() override { setTickSource(nullptr); }

    // frames {0: A, 100: B, 200: loop point}
    std::shared_ptr<CAnimationLayer> twoFrameLoop(int loopCount) {
        auto layer = std::make_shared<CAnimationLayer>(ram.renderer);
        layer->setFrame(a);
        layer->addFrame(b, 100);
        layer->addFrame(nullptr, 200);
        layer->setLoopCount(loopCount);
        return layer;
    }
};

struct STickCase {
    uint32_t elapsed; // ms since the first advance
    uint32_t key;     // start time of the frame shown
};

void expectFrames(CManualClock& clock, CAnimationLayer& layer, const std::vector<STickCase>& cases) {
    const uint32_t start = clock.now();
    layer.advance();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.elapsed);
        clock.set(start + c.elapsed);
        layer.advance();
        EXPECT_EQ(layer.getCurrentKey(), c.key);
    }
}

TEST_F(AnimationLayer, LoopCountOnePlaysTwoCycles) {
    auto layer = twoFrameLoop(1);
    expectFrames(clock, *layer,
                 {{0, 0},
                  {99, 0},
                  {100, 100},
                  {199, 100},
                  {200, 0},
                  {299, 0},
                  {300, 100},
                  {399, 100},
                  {400, 100},
                  {1000, 100}});
    EXPECT_EQ(layer->getLoopCount(), 0);
}

TEST_F(AnimationLayer, LoopCountZeroPlaysOnceAndEndlessLoopsForever) {
    auto once = twoFrameLoop(0);
    expectFrames(clock, *once, {{50, 0}, {150, 100}, {250, 100}, {10000, 100}});
    auto endless = twoFrameLoop(-1);
    expectFrames(clock, *endless, {{50, 0}, {150, 100}, {250, 0}, {10050, 0}, {10150, 100}});
    EXPECT_EQ(endless->getLoopCount(), -1);
}

// What the window's idle wait is bounded by: the next frame or restart, none once the last cycle is played.
// Asking moves nothing: a frame that is due answers 0 until a pass has moved to it.
TEST_F(AnimationLayer, TellsWhenItsNextFrameIsDue) {
    auto once = twoFrameLoop(0);
    EXPECT_EQ(once->getMsUntilNextFrame(), 0u) << "the next pass starts the clock";
    EXPECT_EQ(once->getMsUntilNextFrame(), 0u);
    const uint32_t start = clock.now();
    once->advance();
    const struct {
        uint32_t elapsed;
        uint32_t due;
        uint32_t dueAfterPass;
    } cases[] = {
        {30, 70, 70}, {99, 1, 1}, {100, 0, CAnimationLayer::kNoFrameDue}}; // played once, it rests on B
    for (const auto& c : cases) {
        SCOPED_TRACE(c.elapsed);
        clock.set(start + c.elapsed);
        EXPECT_EQ(once->getMsUntilNextFrame(), c.due);
        once->advance();
        EXPECT_EQ(once->getMsUntilNextFrame(), c.dueAfterPass);
    }
    auto endless = twoFrameLoop(-1);
    endless->advance();
    clock.set(clock.now() + 150);
    EXPECT_EQ(endless->getMsUntilNextFrame(), 0u);
    endless->advance();
    EXPECT_EQ(endless->getMsUntilNextFrame(), 50u) << "the restart is a change too";
}

TEST_F(AnimationLayer, LongPauseCatchesUpOverWholeCycles) {
    // 750 = 3 * 200 + 150, in one step from the start.
    auto endless = twoFrameLoop(-1);
    expectFrames(clock, *endless, {{750, 100}});
    // Two restarts allowed: after them the hold at the loop point.
    auto twice = twoFrameLoop(2);
    expectFrames(clock, *twice, {{50, 0}, {1050, 100}});
    EXPECT_EQ(twice->getLoopCount(), 0);
    // A one-millisecond cycle over half the tick's range is settled at once.
    auto layer = std::make_shared<CAnimationLayer>(ram.renderer);
    layer->setFrame(a);
    layer->addFrame(nullptr, 1);
    expectFrames(clock, *layer, {{0x7FFFFFFFu, 0}});
}

TEST_F(AnimationLayer, TimesAreWrapSafe) {
    // Started 50 ms before the 32-bit tick wraps.
    clock.set(0xFFFFFFFFu - 49);
    auto layer = twoFrameLoop(-1);
    expectFrames(clock, *layer, {{49, 0}, {50, 0}, {120, 100}, {230, 0}});
    // Started exactly at tick 0, which is a tick like any other.
    clock.set(0);
    auto atZero = twoFrameLoop(-1);
    expectFrames(clock, *atZero, {{150, 100}, {250, 0}});
    // A cycle that restarts exactly at tick 0 keeps its place.
    clock.set(0xFFFFFFFFu - 199);
    auto crossing = twoFrameLoop(-1);
    expectFrames(clock, *crossing, {{200, 0}, {350, 100}});
}

TEST_F(AnimationLayer, FrameMapEdits) {
    auto layer = twoFrameLoop(-1);
    layer->addFrame(b, 0); // ignored
    EXPECT_EQ(layer->getFrames().at(0), a);
    layer->addFrame(a, 100); // replaces B
    EXPECT_EQ(layer->getFrames().at(100), a);
    EXPECT_EQ(layer->getFrames().size(), 3u);

    EXPECT_TRUE(layer->hasNextFrame());
    clock.advance(0);
    layer->advance();
    clock.advance(150);
    layer->advance();
    EXPECT_EQ(layer->getCurrentKey(), 100u);
    EXPECT_FALSE(layer->hasNextFrame()); // the loop point follows

    layer->setFrame(b);
    EXPECT_EQ(layer->getFrames().size(), 1u);
    EXPECT_EQ(layer->getCurrentKey(), 0u);
    EXPECT_EQ(layer->getLoopCount(), -1);
    EXPECT_FALSE(layer->hasNextFrame());
}

TEST_F(AnimationLayer, SizeComesFromTheFirstFrame) {
    auto layer = std::make_shared<CAnimationLayer>(ram.renderer);
    layer->setLeft(7);
    layer->setTop(9);
    EXPECT_EQ(layer->getWidth(), 0.0f);
    EXPECT_EQ(layer->getRight(), 7.0f);
    EXPECT_EQ(layer->getBottom(), 9.0f);
    auto small = ram.layer(filledSurface(3, 2, kSurfaceFormatAlpha, 0));
    small->setLeft(1);
    layer->setFrame(small);
    layer->addFrame(ram.layer(filledSurface(30, 20, kSurfaceFormatAlpha, 0)), 10);
    clock.advance(0);
    layer->advance();
    clock.advance(20);
    layer->advance();
    ASSERT_EQ(layer->getCurrentKey(), 10u);
    EXPECT_EQ(layer->getWidth(), 3.0f);
    EXPECT_EQ(layer->getHeight(), 2.0f);
    EXPECT_EQ(layer->getRight(), 3.0f);
    EXPECT_EQ(layer->getBottom(), 1.0f);
}

TEST_F(AnimationLayer, DrawsTheFrameTheClockHasReached) {
    auto layer = std::make_shared<CAnimationLayer>(ram.renderer);
    layer->setFrame(ram.layer(filledSurface(1, 1, kSurfaceFormatOpaque, 0xFF0000)));
    layer->addFrame(ram.layer(filledSurface(1, 1, kSurfaceFormatOpaque, 0x0000FF)), 100);
    layer->addFrame(nullptr, 200);
    layer->update(CMatrix2D(), 1.0f); // the first pass starts the clock
    layer->clearDrawnFlags();
    struct SCase {
        uint32_t advance;
        uint32_t rgb;
    };
    for (const SCase c :
         {SCase{0, 0xFF0000}, SCase{100, 0x0000FF}, SCase{99, 0x0000FF}, SCase{1, 0xFF0000}}) {
        clock.advance(c.advance);
        layer->draw(CMatrix2D(), 1.0f);
        layer->clearDrawnFlags();
        EXPECT_EQ(rgbAt(*ram.target, 0, 0), c.rgb);
    }
}

// The update pass moves to the frame that is due; the dirty query only reports it, as a change to show before
// any pass has moved to it (a draw with no update pass before it, as during a transition, must find it), and
// moves nothing itself (a hidden animation, which no pass reaches, keeps its frame and reports nothing).
TEST_F(AnimationLayer, TheUpdatePassAdvancesAndTheQueryReportsTheFrameChange) {
    auto layer = twoFrameLoop(-1);
    layer->update(CMatrix2D(), 1.0f);
    layer->draw(CMatrix2D(), 1.0f);
    layer->clearDrawnFlags();
    EXPECT_EQ(layer->getDirtyFlags(), 0u);
    clock.advance(99);
    EXPECT_FALSE(layer->isDirty());
    clock.advance(1);
    EXPECT_TRUE(layer->isDirty());
    EXPECT_EQ(layer->getDirtyFlags(), uint32_t(kDirtyContent));
    EXPECT_EQ(layer->getCurrentKey(), 0u);
    layer->update(CMatrix2D(), 1.0f);
    EXPECT_EQ(layer->getCurrentKey(), 100u);
    // The frame now shown was never drawn: its own first placement comes with the content change, and
    // stays until the draw after the update.
    EXPECT_EQ(layer->getDirtyFlags(), uint32_t(kDirtyContent | kDirtyPosition));
    layer->draw(CMatrix2D(), 1.0f);
    layer->clearDrawnFlags();
    EXPECT_FALSE(layer->isDirty());
    // Transparent or hidden, its frame changes show nothing.
    for (const bool hidden : {false, true}) {
        layer->setAlpha(hidden ? 1.0f : 0.0f);
        layer->setVisible(!hidden);
        layer->update(CMatrix2D(), 1.0f);
        layer->draw(CMatrix2D(), 1.0f);
        layer->clearDrawnFlags();
        const uint32_t key = layer->getCurrentKey();
        clock.advance(100);
        layer->update(CMatrix2D(), 1.0f);
        EXPECT_EQ(layer->getCurrentKey() != key, !hidden);
        EXPECT_EQ(layer->getDirtyFlags(), 0u);
        EXPECT_FALSE(layer->isDirty());
    }
}

// A frame that changes while it is shown (pixels edited in place, a property) makes the animation dirty.
TEST_F(AnimationLayer, TheShownFrameReportsItsOwnChanges) {
    auto surface = makeSurface();
    ASSERT_FALSE(surface->create(1, 1, kSurfaceFormatOpaque, kSurfaceFlagNone));
    surface->fill(0xFF102030);
    auto frame = ram.layer(surface);
    auto layer = std::make_shared<CAnimationLayer>(ram.renderer);
    layer->setFrame(frame);
    layer->draw(CMatrix2D(), 1.0f);
    layer->clearDrawnFlags();
    EXPECT_EQ(layer->getDirtyFlags(), 0u);
    surface->lock();
    surface->getRow(0)[0] = 0x99;
    surface->unlock();
    EXPECT_EQ(layer->getDirtyFlags(), uint32_t(kDirtyContent));
    layer->draw(CMatrix2D(), 1.0f);
    layer->clearDrawnFlags();
    EXPECT_EQ(layer->getDirtyFlags(), 0u);
    EXPECT_EQ(rgbAt(*ram.target, 0, 0), 0x102099u);
    frame->setLeft(0.0f);
    frame->setAlpha(0.5f);
    EXPECT_EQ(layer->getDirtyFlags(), uint32_t(kDirtyAlpha));
}

TEST_F(AnimationLayer, EmptyAnimationDrawsAndUpdatesNothing) {
    auto layer = std::make_shared<CAnimationLayer>(ram.renderer);
    layer->update(CMatrix2D(), 1.0f);
    layer->draw(CMatrix2D(), 1.0f);
    auto withLoopOnly = std::make_shared<CAnimationLayer>(ram.renderer);
    withLoopOnly->setFrame(nullptr);
    withLoopOnly->draw(CMatrix2D(), 1.0f);
    EXPECT_EQ(rgbAt(*ram.target, 0, 0), 0u);
}

TEST_F(AnimationLayer, FramesGetThePassesWithTheLayersMatrixAndAlpha) {
    auto frame = std::make_shared<CTestContainer>();
    auto layer = std::make_shared<CAnimationLayer>(ram.renderer);
    layer->setFrame(frame);
    layer->setLeft(4);
    layer->update(CMatrix2D(), 1.0f);
    layer->draw(CMatrix2D(), 1.0f);
    EXPECT_EQ(frame->updates, 1);
    EXPECT_EQ(frame->draws, 1);
    EXPECT_EQ(frame->getWorldMatrix().c, 4.0f);
}

TEST_F(AnimationLayer, CloneSharesTheFramesAndCopiesThePlayState) {
    auto layer = twoFrameLoop(3);
    layer->advance();
    clock.advance(150);
    layer->advance();
    auto copy = std::dynamic_pointer_cast<CAnimationLayer>(layer->clone(true));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->getFrames().at(100), b);
    EXPECT_EQ(copy->getCurrentKey(), 100u);
    EXPECT_EQ(copy->getLoopCount(), 3);
    clock.advance(60);
    copy->advance();
    EXPECT_EQ(copy->getCurrentKey(), 0u); // the same start time as the original
    auto fresh = std::dynamic_pointer_cast<CAnimationLayer>(layer->clone(false));
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->getFrames().empty());
}

} // namespace
} // namespace tolvane
