// The engine's side of input: window messages (wheel, finger events) reach the input and the touch binding,
// roles answer through the key configuration, and boot brings the default keys back.
#include <gtest/gtest.h>

#include "app/engine_input.h"
#include "platform/clock.h"
#include "tests/support/fake_input_device.h"

namespace tolvane {
namespace {

class EngineInputTest : public ::testing::Test {
protected:
    void SetUp() override { setTickSource(&clock); }
    void TearDown() override { setTickSource(nullptr); }
    void frame() {
        clock.advance(16);
        engineInput.update(tickMs());
    }

    CManualClock clock;
    CFakeInputDevice device;
    CEngineInput engineInput{CFakeInputDevice::kWindow, &device};
};

TEST_F(EngineInputTest, WheelMessageOpensTheBacklogOnce) {
    TWindowMessage wheel;
    wheel.message = kMsgMouseWheel;
    wheel.lParam = 240; // two notches up in one message
    engineInput.handleMessage(wheel);
    frame();
    EXPECT_TRUE(engineInput.isRoleTriggered(kRoleBacklogOpen));
    EXPECT_FALSE(engineInput.isRoleTriggered(kRoleBacklogPageUp));
}

TEST_F(EngineInputTest, FingerTapClicksAtTheLift) {
    TFingerEvent down;
    down.kind = TFingerEvent::kDown;
    down.point = TPoint<int>(10, 20);
    TWindowMessage raw;
    raw.message = kMsgRawEvent;
    raw.native = &down;
    engineInput.handleMessage(raw);
    frame();
    EXPECT_FALSE(engineInput.isRoleTriggered(kRoleClick));
    TFingerEvent up = down;
    up.kind = TFingerEvent::kUp;
    raw.native = &up;
    engineInput.handleMessage(raw);
    frame();
    EXPECT_TRUE(engineInput.isRoleTriggered(kRoleClick));
}

TEST_F(EngineInputTest, ControlSkipHeldAndDefaultsRestored) {
    engineInput.getKeyConfig().clearRole(kRoleControlSkip);
    device.hold(17);
    frame();
    EXPECT_FALSE(engineInput.isControlSkipHeld());
    engineInput.resetKeyConfig();
    EXPECT_TRUE(engineInput.isControlSkipHeld());
    engineInput.reset();
    EXPECT_FALSE(engineInput.isPush(17));
}

TEST_F(EngineInputTest, StageTransformMapsThePointer) {
    // A picture scaled twice from 40 pixels in (software, full screen): layers hit-test in its pixels.
    SScreenFit picture;
    picture.scale = 2.0f;
    picture.offsetX = 40.0f;
    engineInput.setTransform(0.5f, 40.0f, 0.0f, picture);
    device.setCursor(240, 100);
    frame();
    EXPECT_EQ(engineInput.getInput().getPointer(), TPoint<float>(100.0f, 50.0f));
    EXPECT_EQ(engineInput.getInput().getPointerInPicture(), TPoint<float>(100.25f, 50.25f));
    engineInput.setTransform(1.0f, 0.0f, 0.0f, SScreenFit());
    frame();
    EXPECT_EQ(engineInput.getInput().getPointerInPicture(), TPoint<float>(240.5f, 100.5f));
}

} // namespace
} // namespace tolvane
