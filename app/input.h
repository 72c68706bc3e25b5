// CInput: the input object of a game window. Each update polls the keyboard, the mouse buttons and one
// joystick through the platform's input device, keeps the pointer in pixels and game coordinates, and
// answers queries only while one of its windows has the focus. It is also the pointer that layers hit-test
// and drag with.
#pragma once

#include "app/input_base.h"
#include "display/pointer_input.h"
#include "platform/input_device.h"

namespace tolvane {

class CInput : public CInputBase, public IPointerInput {
public:
    static constexpr int kJoystickKeys = kKeyCount - kKeyJoystickFirst;
    // Axis values at or beyond this (of 1000) count as a pressed direction.
    static constexpr int32_t kAxisThreshold = 500;

    // windowId names the game window; the device defaults to the installed one (none: every key stays up).
    explicit CInput(uint32_t windowId, IInputDevice* device);
    ~CInput() override;
    CInput(const CInput&) = delete;
    CInput& operator=(const CInput&) = delete;

    void update(uint32_t now) override;
    void reset() override;
    bool isPush(int key) override;
    bool isDown(int key) override;
    bool isDownEdge(int key) override;
    bool isUpEdge(int key) override;
    bool isDecide(int key) override { return CInputBase::isDecide(key); }
    bool isPointerInRect(const TRect<float>& rect) override;
    bool isPointerInClient() override;
    // The joystick's keys too: a held pad button sends no event while it stays down.
    bool isAnyKeyActive() const override;
    TPoint<float> getPointer() override;
    TPoint<int> getPointerPixel() override;
    TPoint<float> getPointerInPicture() override { return CInputBase::getPointerInPicture(); }

    virtual void setFocusWindow(uint32_t windowId) { focusWindow = windowId; }
    virtual void setWindow(uint32_t windowId) { window = windowId; }
    // One wheel notch, up or down: the wheel key reads pushed until a query consumes it.
    virtual void setWheel(bool up);
    // Moves the system cursor to a point in game coordinates.
    virtual void warpPointer(float x, float y);
    virtual bool isActive();
    virtual void updatePointer();

    // Which joystick keys one read presses (buttons, axis directions, hats), by key - 256.
    static void joystickKeysPressed(const TJoystickState& state, bool pressed[kJoystickKeys]);

protected:
    int readState(int key) override;
    // The query rules shared by the five queries: false without the focus, and for the mouse buttons
    // outside the client area, unless held counts and the button went down inside it: a drag goes on
    // outside the window until the button is let go, as a desktop's does, while a press or a release
    // outside is still none of the game's.
    bool acceptsQuery(int key, bool held = false);
    // A wheel key read as pushed goes back to up, so that one notch is one push.
    void consumeWheel(int key, bool pushed);
    // Marks the keys going down now that belong to a window the engine draws over the game: they stay up
    // for the game until they are let go.
    void markDrawnWindowKeys(const bool down[kKeyboardKeys]);

    IInputDevice* device;
    uint32_t focusWindow;
    uint32_t window;
    uint8_t swapButtons = 0;
    uint8_t pointerFresh = 0;
    TPoint<int> releasePoint{0, 0};
    // The left and right buttons (index 0 and 1) went down with the pointer in the client area and are still
    // down.
    bool pressedInClient[2] = {};
    // Keys that went down on a drawn window: up for the game until they are let go.
    uint8_t heldBack[kKeyboardKeys] = {};
    uint32_t seenDrawnWindowChanges = 0;
    int joystickState[kJoystickKeys] = {};
    uint32_t joystickPressTime[kJoystickKeys] = {};
};

// The first input object made, for the key configuration, the touch binding, hit tests and widgets; null
// while none exists.
extern CInput* currentInput;

} // namespace tolvane
