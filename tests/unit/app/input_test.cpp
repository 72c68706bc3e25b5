// The key table of the input objects: the five states over scripted frames, the repeat across a wrap of
// the tick, the wheel, the injection queues, the focus rules, the joystick and the script's overrides.
#include <gtest/gtest.h>

#include "app/input.h"
#include "app/tolvane_input.h"
#include "tests/support/fake_input_device.h"

namespace tolvane {
namespace {

constexpr int kKeyA = 65;

// Each test gets a new fake device and a new CTolvaneInput bound to the fake's window id, so keys
// held, injected or queued in one test never reach the next.
class InputTest : public ::testing::Test {
protected:
    CFakeInputDevice device;
    // Declared after device so that the pointer passed here is to an object that is already
    // constructed; swapping the two members would hand over an unconstructed device.
    CTolvaneInput input{CFakeInputDevice::kWindow, &device};
};

// The repeat starts only once more than 500 ms have passed since the push (see the next test), so
// frame 6 at +600 is the first Repeating frame. 0xFFFFFF00 + 256 wraps to 0, so frames 3 to 6 read
// ticks 44, 144, 244 and 344. The expectations need 600 ms of elapsed time from a raw tick smaller
// than the start.
TEST_F(InputTest, HeldKeyGoesThroughPushedHeldRepeatingReleased) {
    // Frames 100 ms apart from a start near the top of the 32-bit tick, so that the repeat crosses the wrap.
    const uint32_t start = 0xFFFFFF00u;
    device.hold(kKeyA);
    const int expected[] = {kKeyPushed, kKeyHeld, kKeyHeld, kKeyHeld, kKeyHeld, kKeyHeld, kKeyRepeating};
    for (int frame = 0; frame < 7; ++frame) {
        input.update(start + uint32_t(frame) * 100);
        EXPECT_EQ(input.getKeyState(kKeyA), expected[frame]) << "frame " << frame;
        // isPush answers on the Pushed frame and again on the Repeating frame, while isDownEdge
        // answers only on the first.
        EXPECT_EQ(input.isPush(kKeyA), frame == 0 || frame == 6) << "frame " << frame;
        EXPECT_TRUE(input.isDown(kKeyA));
        EXPECT_EQ(input.isDownEdge(kKeyA), frame == 0);
    }
    // Letting go gives one Released frame with the up edge, and the next update settles to Up.
    device.hold(kKeyA, false);
    input.update(start + 700);
    EXPECT_EQ(input.getKeyState(kKeyA), kKeyReleased);
    EXPECT_TRUE(input.isUpEdge(kKeyA));
    EXPECT_FALSE(input.isDown(kKeyA));
    input.update(start + 800);
    EXPECT_EQ(input.getKeyState(kKeyA), kKeyUp);
}

// The push is at 1000. At 1500 exactly 500 ms have passed and the key is still Held. At 1501 it is
// Repeating, so the delay must be strictly exceeded.
TEST_F(InputTest, ExactlyTheRepeatDelayIsNotYetRepeating) {
    device.hold(kKeyA);
    input.update(1000);
    input.update(1500);
    EXPECT_EQ(input.getKeyState(kKeyA), kKeyHeld);
    input.update(1501);
    EXPECT_EQ(input.getKeyState(kKeyA), kKeyRepeating);
}

// tapOnce makes a press that no single poll sees held. The press must still show as a down edge on
// this frame and as an up edge on the next.
TEST_F(InputTest, PressShorterThanAFrameIsStillSeen) {
    device.tapOnce(kKeyA);
    input.update(1000);
    EXPECT_TRUE(input.isDownEdge(kKeyA));
    input.update(1016);
    EXPECT_TRUE(input.isUpEdge(kKeyA));
}

// Two up notches before one update merge into a single push. That push outlives the next update
// and is used up by the first isPush that reads it. A down notch is never held, and isDecide reads
// it once the same way.
TEST_F(InputTest, TwoWheelNotchesGiveOnePushThatLastsUntilRead) {
    input.setWheel(true);
    input.setWheel(true);
    input.update(1000);
    input.update(1016); // not read yet: still pushed
    EXPECT_TRUE(input.isPush(kKeyWheelUp));
    EXPECT_FALSE(input.isPush(kKeyWheelUp));
    EXPECT_FALSE(input.isDown(kKeyWheelDown));
    input.setWheel(false);
    EXPECT_TRUE(input.isDecide(kKeyWheelDown));
    EXPECT_FALSE(input.isDecide(kKeyWheelDown));
}

// A tapped key is Pushed for one update and Released for the next. After that it carries no edge
// at all.
TEST_F(InputTest, TappedKeyIsPushedThenReleased) {
    input.tapKey(kKeyTouch1);
    input.update(1000);
    EXPECT_TRUE(input.isDownEdge(kKeyTouch1));
    input.update(1016);
    EXPECT_TRUE(input.isUpEdge(kKeyTouch1));
    input.update(1032);
    EXPECT_FALSE(input.isDown(kKeyTouch1));
    EXPECT_FALSE(input.isUpEdge(kKeyTouch1));
}

// A press and a release injected before the same update are not lost or merged. They are spread
// over frames as Pushed, then Released, then Up.
TEST_F(InputTest, InjectedPressAndReleaseInOneFrameAreSeenInTwoFrames) {
    input.setKeyState(kKeyTouch2, true);
    input.setKeyState(kKeyTouch2, false);
    const int expected[] = {kKeyPushed, kKeyReleased, kKeyUp, kKeyUp};
    for (int frame = 0; frame < 4; ++frame) {
        input.update(1000 + uint32_t(frame) * 16);
        EXPECT_EQ(input.getKeyState(kKeyTouch2), expected[frame]) << "frame " << frame;
    }
}

TEST_F(InputTest, InjectedHoldIsNotPolledAndClearKeyEndsIt) {
    input.setKeyState(kKeyA, true);
    input.setKeyState(kKeyA, true); // already going down: nothing more
    input.update(1000);
    input.update(1016);
    EXPECT_EQ(input.getKeyState(kKeyA), kKeyHeld);
    input.update(1032); // the device says up, but the injected hold wins
    EXPECT_EQ(input.getKeyState(kKeyA), kKeyHeld);
    // clearKey drops the injected hold, so the next update takes the device's up reading and goes
    // straight to Up without a Released frame.
    input.clearKey(kKeyA);
    input.update(1048);
    EXPECT_EQ(input.getKeyState(kKeyA), kKeyUp);
    input.setKeyState(300, true); // beyond the keyboard keys: ignored
    input.update(1064);
    EXPECT_FALSE(input.isDown(300));
}

// reset clears every key state but not the injection queue. A key still held on the device then
// reads as a fresh push, and the tap queued before the reset still arrives.
TEST_F(InputTest, ResetForgetsStatesButKeepsQueues) {
    device.hold(kKeyA);
    input.update(1000);
    input.update(1016);
    input.tapKey(kKeyTouch1);
    input.reset();
    EXPECT_FALSE(input.isDown(kKeyA));
    input.update(1032);
    EXPECT_TRUE(input.isDownEdge(kKeyA)); // still held: pushed again
    EXPECT_TRUE(input.isDownEdge(kKeyTouch1));
}

// The focus is moved to a window id that is not registered. Key queries then say up and the
// pointer reads (-1, -1) until global capture is on or that id is registered with setFocusWindow.
TEST_F(InputTest, QueriesAnswerOnlyWithTheFocusOrGlobalCapture) {
    device.hold(kKeyA);
    input.update(1000);
    device.setFocus(99);
    EXPECT_FALSE(input.isDown(kKeyA));
    EXPECT_EQ(input.getPointer(), TPoint<float>(-1, -1));
    input.setUseGlobalCapture(true);
    EXPECT_TRUE(input.isDown(kKeyA));
    input.setUseGlobalCapture(false);
    input.setFocusWindow(99); // a dialog of ours holds the focus
    EXPECT_TRUE(input.isDown(kKeyA));
    // Codes below 0 or at kKeyCount and above are out of range and always answer false.
    EXPECT_FALSE(input.isDown(-1));
    EXPECT_FALSE(input.isDown(kKeyCount));
}

// With the fake's client area, (900, 10) lies outside and refuses the press, while (800, 600) on
// the corner counts. With swapped buttons, a physical right button reads as the left one.
TEST_F(InputTest, MouseButtonsCountOnlyInsideTheClientAreaAndFollowTheSwap) {
    device.hold(kVkLButton);
    device.setCursor(900, 10);
    input.update(1000);
    EXPECT_FALSE(input.isDown(kVkLButton));
    device.setCursor(800, 600); // edges inclusive
    input.update(1016);
    EXPECT_TRUE(input.isDown(kVkLButton));

    CFakeInputDevice swappedDevice;
    swappedDevice.setSwapped(true);
    swappedDevice.hold(kVkRButton);
    CInput swapped(CFakeInputDevice::kWindow, &swappedDevice);
    swapped.update(1000);
    EXPECT_TRUE(swapped.isDown(kVkLButton));
    EXPECT_FALSE(swapped.isDown(kVkRButton));
}

// A button pressed inside the client area stays down while the pointer leaves it, as a drag goes on outside
// a desktop window, until the button is let go; its release outside is no click, and a press made outside is
// still refused.
TEST_F(InputTest, AButtonPressedInsideStaysDownOutsideUntilLetGo) {
    device.hold(kVkLButton);
    device.setCursor(790, 20);
    input.update(1000);
    EXPECT_TRUE(input.isDownEdge(kVkLButton));
    for (const TPoint<int>& outside : {TPoint<int>(1500, 20), TPoint<int>(-40, -3), TPoint<int>(400, 9000)}) {
        device.setCursor(outside.getX(), outside.getY());
        input.update(1016);
        EXPECT_TRUE(input.isDown(kVkLButton)) << outside.getX() << "," << outside.getY();
        EXPECT_EQ(input.getPointerPixel(), outside);
        EXPECT_FALSE(input.isDown(kVkRButton));
    }
    device.hold(kVkLButton, false);
    input.update(1032);
    EXPECT_FALSE(input.isUpEdge(kVkLButton)) << "a release outside is no click";
    EXPECT_FALSE(input.isDown(kVkLButton));

    // Pressed outside, then brought in and out again while held: none of it is the game's outside.
    device.hold(kVkLButton);
    // The cursor is still at the last point of the loop, (400, 9000), so this press starts
    // outside. It counts only while the pointer is inside and drops again once the pointer leaves.
    input.update(1048);
    EXPECT_FALSE(input.isDown(kVkLButton));
    device.setCursor(10, 10);
    input.update(1064);
    EXPECT_TRUE(input.isDown(kVkLButton));
    device.setCursor(-5, 10);
    input.update(1080);
    EXPECT_FALSE(input.isDown(kVkLButton));
}

// The expectations fit subtracting the offset and then multiplying by the scale: (60 − 10) × 2 =
// 100 and (70 − 20) × 2 = 100. warpPointer inverts this, giving 100 / 2 + 10 = 60 and 100 / 2 + 20
// = 70.
TEST_F(InputTest, PointerInGameCoordinatesFollowsScaleAndOffset) {
    input.setScale(2.0f);
    input.setOffset(10.0f, 20.0f);
    device.setCursor(60, 70);
    input.update(1000);
    EXPECT_EQ(input.getPointerPixel(), TPoint<int>(60, 70));
    EXPECT_EQ(input.getPointer(), TPoint<float>(100.0f, 100.0f));
    // A rectangle with zero width at (100, 100) still contains the pointer, so its edges are
    // inclusive. Moving the left edge to 101 excludes it.
    EXPECT_TRUE(input.isPointerInRect(TRect<float>(100, 100, 100, 100, false)));
    EXPECT_FALSE(input.isPointerInRect(TRect<float>(101, 100, 110, 110, false)));
    input.warpPointer(100.0f, 100.0f);
    EXPECT_EQ(device.getLastWarp(), TPoint<int>(60, 70));
}

// An active touch pointer overrides the mouse at (50, 50). After the finger lifts, the pointer
// stays one more frame and then reads invalid until the mouse moves.
TEST_F(InputTest, AfterATouchEndsThePointerIsInvalidUntilTheMouseMoves) {
    device.setCursor(50, 50);
    input.setPointerActive(true);
    input.setPointer(TPoint<int>(200, 200));
    input.update(1000);
    EXPECT_EQ(input.getPointerPixel(), TPoint<int>(200, 200));
    input.setPointerActive(false);
    input.update(1016); // released: the pointer stays where the finger lifted for this frame
    EXPECT_EQ(input.getPointerPixel(), TPoint<int>(200, 200));
    for (int frame = 0; frame < 3; ++frame) {
        input.update(1032 + uint32_t(frame) * 16);
        EXPECT_EQ(input.getPointerPixel(), TPoint<int>(-1, -1)) << "frame " << frame;
    }
    device.setCursor(51, 50);
    input.update(1100);
    input.update(1116);
    EXPECT_EQ(input.getPointerPixel(), TPoint<int>(51, 50));
}

// Buttons map to 256 + index, with 0x80 counting as pressed. Axes map to two keys each from 288,
// negative first, so Y positive is 291. Hats map to four keys each from 304, so hat 1 right is 304
// + 4 + 2. An axis value of −500 counts as pressed, but +499 does not.
TEST_F(InputTest, JoystickButtonsAxesAndHatsBecomeKeys) {
    TJoystickState state;
    state.buttons[3] = 0x80;
    state.axes[TJoystickState::kAxisX] = -500;
    state.axes[TJoystickState::kAxisY] = 499;
    state.axes[TJoystickState::kSlider1] = 1000;
    state.hats[1] = 9000; // right
    device.setJoystick(state);
    input.update(1000);
    EXPECT_TRUE(input.isDownEdge(256 + 3));
    EXPECT_TRUE(input.isDown(288));      // X negative
    EXPECT_FALSE(input.isDown(288 + 3)); // Y positive below the threshold
    EXPECT_TRUE(input.isDown(303));      // slider 1 positive
    EXPECT_TRUE(input.isDown(304 + 4 + 2));
    EXPECT_FALSE(input.isDown(304 + 4 + 1));

    // A lost joystick leaves the keys as they were.
    device.setJoystickMode(JoystickRead::Lost);
    // A lost read leaves the key table untouched: button 3 has not advanced from Pushed to Held
    // and still reports its down edge.
    input.update(1016);
    EXPECT_TRUE(input.isDownEdge(256 + 3));
}

// Up covers 31500 through 4499, wrapping past 0; right covers 4500 to 13499; down covers 13500 to
// 22499; left covers 22500 to 31499. The pressed array is indexed from key 256, so hat 0 fills
// slots 48 to 51 in the order left, up, right, down.
TEST(JoystickHatTest, AnglesMapToTheFourDirections) {
    const struct {
        uint32_t angle;
        bool left, up, right, down;
    } cases[] = {
        {0, false, true, false, false},        {4499, false, true, false, false},
        {4500, false, false, true, false},     {13499, false, false, true, false},
        {13500, false, false, false, true},    {22499, false, false, false, true},
        {22500, true, false, false, false},    {31499, true, false, false, false},
        {31500, false, true, false, false},    {0xFFFF, false, false, false, false},
        {0x1FFFF, false, false, false, false}, // only the low word says centred
    };
    for (const auto& sample : cases) {
        TJoystickState state;
        state.hats[0] = sample.angle;
        bool pressed[CInput::kJoystickKeys];
        CInput::joystickKeysPressed(state, pressed);
        EXPECT_EQ(pressed[48], sample.left) << sample.angle;
        EXPECT_EQ(pressed[49], sample.up) << sample.angle;
        EXPECT_EQ(pressed[50], sample.right) << sample.angle;
        EXPECT_EQ(pressed[51], sample.down) << sample.angle;
    }
}

// Overrides are answered without any update and leave isDown false for push and decide.
// getOverride shows the push and decide flags combined as 0x05. Key −1 with 0x04 makes key 319
// down without touching kKeyA, a value of −1 clears kKeyA's flags, and the next update drops every
// override.
TEST_F(InputTest, OverridesAnswerForOneFrame) {
    input.overrideKey(kKeyA, CTolvaneInput::kOverridePush | CTolvaneInput::kOverrideDecide);
    EXPECT_TRUE(input.isPush(kKeyA));
    EXPECT_TRUE(input.isDecide(kKeyA));
    EXPECT_FALSE(input.isDown(kKeyA));
    input.overrideKey(-1, 0x04);
    EXPECT_TRUE(input.isDown(319));
    EXPECT_EQ(input.getOverride(kKeyA), 0x05);
    input.overrideKey(kKeyA, -1);
    EXPECT_EQ(input.getOverride(kKeyA), 0);
    input.update(1000);
    EXPECT_FALSE(input.isDown(319));
}

// With Touch1 as a decide key, it answers for the left button: down while held, and decide only on
// the frame it is released.
TEST_F(InputTest, OneFingerTouchAnswersForTheLeftButton) {
    input.setDecideKeys({kKeyTouch1});
    input.setKeyState(kKeyTouch1, true);
    input.update(1000);
    EXPECT_TRUE(input.isDown(kVkLButton));
    EXPECT_FALSE(input.isDecide(kVkLButton)); // the touch decides on release
    input.setKeyState(kKeyTouch1, false);
    input.update(1016);
    EXPECT_TRUE(input.isDecide(kVkLButton));
    EXPECT_FALSE(input.isDown(kVkLButton));
}

// The first CInput constructed becomes currentInput, and the second does not replace it.
// Destroying the first leaves nullptr even though the second still exists.
TEST(CurrentInputTest, TheFirstInputMadeIsCurrentUntilItGoes) {
    CFakeInputDevice device;
    auto first = std::make_unique<CInput>(CFakeInputDevice::kWindow, &device);
    CInput second(CFakeInputDevice::kWindow, &device);
    EXPECT_EQ(currentInput, first.get());
    // This is unique_ptr::reset, which destroys the input; it is not CInput::reset.
    first.reset();
    EXPECT_EQ(currentInput, nullptr);
}

} // namespace
} // namespace tolvane
