// Gestures from synthetic finger events: taps of one to three fingers, late fingers, long press, flicks with
// their thresholds, suppression by the dialog, and the pseudo-keys they leave in the input object.
#include <gtest/gtest.h>

#include "app/tolvane_input.h"
#include "app/tolvane_touch.h"
#include "platform/clock.h"
#include "tests/support/fake_input_device.h"

namespace tolvane {
namespace {

class TouchTest : public ::testing::Test {
protected:
    void SetUp() override { setTickSource(&clock); }
    void TearDown() override { setTickSource(nullptr); }

    // One finger event as the window system would deliver it, at the clock's time.
    void finger(TFingerEvent::Kind kind, int id, int x, int y) {
        TFingerEvent event;
        event.kind = kind;
        event.id = id;
        event.point = TPoint<int>(x, y);
        ASSERT_TRUE(touch.handleRawEvent(&event));
    }
    // A frame of the engine: touch first, then the keys.
    void frame(uint32_t ms = 16) {
        clock.advance(ms);
        touch.update();
        input.update(tickMs());
    }
    // Every pseudo-key decided in the current frame.
    std::set<int> decided() {
        std::set<int> keys;
        for (int key : {138, 139, 140, 143, 151, 152, 153, 154})
            if (input.isDecide(key)) keys.insert(key);
        return keys;
    }

    // Starts just below the wrap of the tick, so that every held time in these tests crosses it.
    CManualClock clock{0xFFFFFF00u};
    CFakeInputDevice device;
    CTolvaneInput input{CFakeInputDevice::kWindow, &device};
    CTolvaneTouch touch{CFakeInputDevice::kWindow, &input, &device};
};

TEST_F(TouchTest, QuickTapPushesWhileDownAndDecidesAtTheLift) {
    finger(TFingerEvent::kDown, 1, 30, 40);
    frame();
    EXPECT_TRUE(input.isDownEdge(138));
    EXPECT_EQ(input.getPointerPixel(), TPoint<int>(30, 40));
    EXPECT_TRUE(decided().empty());
    EXPECT_TRUE(input.isDown(kVkLButton)); // a one-finger touch is the left button
    finger(TFingerEvent::kUp, 1, 30, 40);
    frame();
    EXPECT_EQ(decided(), std::set<int>{138});
    EXPECT_TRUE(input.isDecide(kVkLButton));
}

TEST_F(TouchTest, TwoAndThreeFingersMakeTheirKeys) {
    finger(TFingerEvent::kDown, 1, 10, 10);
    finger(TFingerEvent::kDown, 2, 50, 10);
    EXPECT_EQ(touch.getGesturePoint(), TPoint<int>(-1, -1));
    frame();
    frame();
    EXPECT_TRUE(input.isDown(139));
    EXPECT_FALSE(input.isDown(138));
    finger(TFingerEvent::kDown, 3, 90, 10);
    frame();
    frame();
    EXPECT_TRUE(input.isDown(140));
    finger(TFingerEvent::kUp, 1, 0, 0);
    finger(TFingerEvent::kUp, 2, 0, 0);
    finger(TFingerEvent::kUp, 3, 0, 0);
    frame();
    EXPECT_EQ(decided(), std::set<int>{140});
}

TEST_F(TouchTest, LateSecondFingerLeavesAOneFingerGesture) {
    finger(TFingerEvent::kDown, 1, 10, 10);
    frame(600);
    finger(TFingerEvent::kDown, 2, 50, 10);
    EXPECT_EQ(touch.getFingerCount(), 1);
    finger(TFingerEvent::kUp, 2, 0, 0);
    finger(TFingerEvent::kUp, 1, 0, 0);
    frame();
    EXPECT_EQ(decided(), std::set<int>{138});
}

TEST_F(TouchTest, SecondFingerJustInTimeJoins) {
    finger(TFingerEvent::kDown, 1, 10, 10);
    clock.advance(499);
    finger(TFingerEvent::kDown, 2, 50, 10);
    EXPECT_EQ(touch.getFingerCount(), 2);
}

TEST_F(TouchTest, LongPressFiresOnceAndNoTapFollows) {
    touch.SetLongPressEnabled(true);
    finger(TFingerEvent::kDown, 1, 100, 100);
    finger(TFingerEvent::kMove, 1, 110, 90); // within 10 pixels
    frame(1000);
    EXPECT_TRUE(decided().empty()); // exactly 1000 ms is not yet long
    frame(100);
    EXPECT_TRUE(input.isDownEdge(143));
    frame();
    EXPECT_EQ(decided(), std::set<int>{143});
    frame(2000); // fires once
    finger(TFingerEvent::kUp, 1, 100, 100);
    frame();
    frame();
    EXPECT_TRUE(decided().empty());
    EXPECT_EQ(touch.getFingerCount(), 0);
}

TEST_F(TouchTest, HeldFingerIsATapWithoutLongPress) {
    finger(TFingerEvent::kDown, 1, 100, 100);
    frame(1100);
    finger(TFingerEvent::kUp, 1, 100, 100);
    frame();
    EXPECT_EQ(decided(), std::set<int>{138});
}

TEST_F(TouchTest, FingerThatMovedAwayIsNoLongPress) {
    touch.SetLongPressEnabled(true);
    finger(TFingerEvent::kDown, 1, 100, 100);
    finger(TFingerEvent::kMove, 1, 111, 100);
    frame(1100);
    frame();
    EXPECT_FALSE(input.isDown(143));
}

TEST_F(TouchTest, FlicksByDirectionAndThreshold) {
    const struct {
        int dx, dy;
        int key; // 0: a tap
    } cases[] = {
        {50, 0, 152},    {-50, 0, 154}, {0, 50, 153},
        {0, -50, 151},   {40, 0, 0}, // the threshold itself is no flick
        {41, 41, 153},               // equal distances are judged vertically
        {-41, -41, 151},
    };
    for (const auto& sample : cases) {
        finger(TFingerEvent::kDown, 1, 200, 200);
        clock.advance(100);
        finger(TFingerEvent::kMove, 1, 200 + sample.dx / 2, 200 + sample.dy / 2);
        finger(TFingerEvent::kMove, 1, 200 + sample.dx, 200 + sample.dy);
        finger(TFingerEvent::kUp, 1, 500, 500); // the lift's own point does not count
        frame();
        frame();
        EXPECT_EQ(decided(), std::set<int>{sample.key ? sample.key : 138}) << sample.dx << "," << sample.dy;
        frame();
        frame();
    }
}

TEST_F(TouchTest, SlowSwipeAndDisabledFlicksAreTaps) {
    finger(TFingerEvent::kDown, 1, 200, 200);
    finger(TFingerEvent::kMove, 1, 300, 200);
    clock.advance(501);
    finger(TFingerEvent::kUp, 1, 300, 200);
    frame(); // a touch within one frame is pushed in this one and released in the next
    frame();
    EXPECT_EQ(decided(), std::set<int>{138});
    frame();
    frame();

    touch.SetFlickThreshold(-1);
    finger(TFingerEvent::kDown, 1, 200, 200);
    finger(TFingerEvent::kMove, 1, 300, 200);
    finger(TFingerEvent::kUp, 1, 300, 200);
    frame();
    frame();
    EXPECT_EQ(decided(), std::set<int>{138});
}

TEST_F(TouchTest, SuppressedGesturesStillMoveThePointerState) {
    touch.setGesturesSuppressed(true);
    finger(TFingerEvent::kDown, 1, 30, 40);
    EXPECT_EQ(input.getPointerState(), kPointerTouch);
    frame();
    finger(TFingerEvent::kUp, 1, 30, 40);
    EXPECT_EQ(input.getPointerState(), kPointerTouchReleased);
    frame();
    EXPECT_TRUE(decided().empty());
    EXPECT_FALSE(input.isDown(138));
}

TEST_F(TouchTest, AFullWindowVideoDropsTheTouchesFromBeforeIt) {
    // A finger put down in the click wait and lifted while the video plays decides nothing, and neither does
    // a tap whose lift the input had not shown yet when the video started.
    touch.setClickWait(true);
    finger(TFingerEvent::kDown, 1, 30, 40);
    frame();
    EXPECT_TRUE(input.isDown(138));
    touch.setClickWait(false);
    EXPECT_FALSE(touch.isClickWait());
    frame();
    EXPECT_FALSE(input.isDown(138));
    finger(TFingerEvent::kMove, 1, 40, 40);
    finger(TFingerEvent::kDown, 2, 90, 40); // joins the dropped gesture
    finger(TFingerEvent::kUp, 2, 90, 40);
    finger(TFingerEvent::kUp, 1, 40, 40);
    EXPECT_EQ(input.getPointerState(), kPointerTouchReleased);
    for (int i = 0; i < 3; ++i) {
        frame();
        EXPECT_TRUE(decided().empty());
        EXPECT_FALSE(input.isDecide(kVkLButton));
    }
    touch.setClickWait(true);
    finger(TFingerEvent::kDown, 1, 30, 40);
    finger(TFingerEvent::kUp, 1, 30, 40);
    frame(); // pushed; the lift is still queued
    touch.setClickWait(false);
    for (int i = 0; i < 3; ++i) {
        frame();
        EXPECT_TRUE(decided().empty());
    }
    // The next tap counts again.
    finger(TFingerEvent::kDown, 1, 30, 40);
    frame();
    finger(TFingerEvent::kUp, 1, 30, 40);
    frame();
    EXPECT_EQ(decided(), std::set<int>{138});
}

TEST_F(TouchTest, MaximumTouchesAndReleaseAll) {
    touch.SetMaxTouches(1);
    finger(TFingerEvent::kDown, 1, 10, 10);
    finger(TFingerEvent::kDown, 2, 20, 10);
    EXPECT_EQ(touch.getTouchCount(), 1);
    finger(TFingerEvent::kMove, 9, 20, 10); // unknown ids are ignored
    touch.releaseAllTouches();
    EXPECT_EQ(touch.getTouchCount(), 0);
    frame();
    frame();
    EXPECT_EQ(decided(), std::set<int>{138});
}

TEST_F(TouchTest, HistoryKeepsTheNewestPoints) {
    finger(TFingerEvent::kDown, 1, 0, 0);
    for (int i = 1; i <= 150; ++i) finger(TFingerEvent::kMove, 1, i, 0);
    const TouchRecord record = touch.getTouches().at(1);
    ASSERT_EQ(record.history.size(), CMultiTouchBase::kMaxHistory);
    EXPECT_EQ(record.history.front().first, TPoint<int>(150 - 99, 0));
    EXPECT_EQ(record.point, TPoint<int>(150, 0));
}

} // namespace
} // namespace tolvane
