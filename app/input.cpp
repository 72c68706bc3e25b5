#include "app/input.h"

#include <algorithm>
#include <cmath>

namespace tolvane {

CInput* currentInput = nullptr;

CInput::CInput(uint32_t windowId, IInputDevice* inputDevice)
    : device(inputDevice), focusWindow(windowId), window(windowId) {
    if (!currentInput) currentInput = this;
    registerPointerInput(this);
    CInput::reset();
    swapButtons = device && device->areButtonsSwapped();
}

CInput::~CInput() {
    unregisterPointerInput(this);
    if (currentInput == this) currentInput = nullptr;
}

void CInput::reset() {
    CInputBase::reset();
    std::fill(std::begin(joystickState), std::end(joystickState), kKeyUp);
    std::fill(std::begin(joystickPressTime), std::end(joystickPressTime), 0u);
}

void CInput::joystickKeysPressed(const TJoystickState& state, bool pressed[kJoystickKeys]) {
    for (int button = 0; button < 32; ++button) pressed[button] = (state.buttons[button] & 0x80) != 0;
    // Axis keys in key order: each entry names the axis and the direction.
    static const struct {
        int axis;
        bool positive;
    } axisKeys[16] = {
        {TJoystickState::kAxisX, false},   {TJoystickState::kAxisY, false},
        {TJoystickState::kAxisX, true},    {TJoystickState::kAxisY, true},
        {TJoystickState::kAxisZ, false},   {TJoystickState::kAxisZ, true},
        {TJoystickState::kAxisRx, false},  {TJoystickState::kAxisRy, false},
        {TJoystickState::kAxisRx, true},   {TJoystickState::kAxisRy, true},
        {TJoystickState::kAxisRz, false},  {TJoystickState::kAxisRz, true},
        {TJoystickState::kSlider0, false}, {TJoystickState::kSlider0, true},
        {TJoystickState::kSlider1, false}, {TJoystickState::kSlider1, true},
    };
    for (int index = 0; index < 16; ++index) {
        const int32_t value = state.axes[axisKeys[index].axis];
        pressed[32 + index] = axisKeys[index].positive ? value >= kAxisThreshold : value <= -kAxisThreshold;
    }
    for (int hat = 0; hat < 4; ++hat) {
        bool* keys = pressed + 48 + hat * 4; // left, up, right, down
        const uint32_t angle = state.hats[hat];
        const bool centred = (angle & 0xFFFF) == 0xFFFF;
        keys[0] = !centred && angle >= 22500 && angle <= 31499;
        keys[1] = !centred && (angle < 4500 || angle > 31499);
        keys[2] = !centred && angle >= 4500 && angle <= 13499;
        keys[3] = !centred && angle >= 13500 && angle <= 22499;
    }
}

void CInput::update(uint32_t now) {
    const int pointerBefore = pointerState;
    stepQueues();
    if (device && pointerBefore == kPointerTouchReleased && pointerState == kPointerInvalid) {
        if (device->getCursor(window, releasePoint)) releasePoint = TPoint<int>(-1, -1);
    } else if (device && pointerBefore == kPointerInvalid && pointerState == kPointerFree) {
        // The pointer stays invalid until the mouse really moves away from where the finger lifted.
        TPoint<int> cursor;
        if (!device->getCursor(window, cursor) && cursor == releasePoint) pointerState = kPointerInvalid;
    }
    pointerFresh = pointerState != kPointerFree;

    if (device) {
        bool down[kKeyboardKeys] = {};
        device->readKeys(down);
        if (swapButtons) std::swap(down[kVkLButton], down[kVkRButton]);
        for (int key = 0; key < kKeyboardKeys; ++key) {
            if (key == kKeyWheelUp || key == kKeyWheelDown) continue;
            if (!queued[key].empty() || injectedHeld[key]) continue;
            if (key == kVkLButton && pointerState == kPointerTouch) continue;
            stepPolledKey(keyState[key], pressTime[key], down[key], now);
            if (down[key] && (key == kVkLButton || key == kVkRButton) && pointerState == kPointerInvalid) {
                pointerState = kPointerFree;
                pointerFresh = 0;
            }
        }

        TJoystickState joystick;
        if (device->readJoystick(joystick) == JoystickRead::Read) {
            bool pressed[kJoystickKeys];
            joystickKeysPressed(joystick, pressed);
            for (int index = 0; index < kJoystickKeys; ++index)
                stepPolledKey(joystickState[index], joystickPressTime[index], pressed[index], now);
        }
    }
}

bool CInput::isAnyKeyActive() const {
    for (const int state : joystickState)
        if (state != kKeyUp) return true;
    return CInputBase::isAnyKeyActive();
}

int CInput::readState(int key) {
    if (key >= kKeyJoystickFirst && key < kKeyCount) return joystickState[key - kKeyJoystickFirst];
    return CInputBase::readState(key);
}

bool CInput::acceptsQuery(int key) {
    if (key < 0 || key >= kKeyCount || !isActive()) return false;
    if ((key == kVkLButton || key == kVkRButton) && !isPointerInClient()) return false;
    return true;
}

void CInput::consumeWheel(int key, bool pushed) {
    if (pushed && (key == kKeyWheelUp || key == kKeyWheelDown)) keyState[key] = kKeyUp;
}

bool CInput::isPush(int key) {
    if (!acceptsQuery(key)) return false;
    const bool answer = CInputBase::isPush(key);
    consumeWheel(key, answer);
    return answer;
}

bool CInput::isDown(int key) {
    if (!acceptsQuery(key)) return false;
    const bool answer = CInputBase::isDown(key);
    consumeWheel(key, answer);
    return answer;
}

bool CInput::isDownEdge(int key) {
    if (!acceptsQuery(key)) return false;
    const bool answer = CInputBase::isDownEdge(key);
    consumeWheel(key, answer);
    return answer;
}

bool CInput::isUpEdge(int key) {
    if (!acceptsQuery(key)) return false;
    return CInputBase::isUpEdge(key);
}

bool CInput::isPointerInRect(const TRect<float>& rect) {
    updatePointer();
    return CInputBase::isPointerInRect(rect);
}

bool CInput::isPointerInClient() {
    updatePointer();
    int width = 0, height = 0;
    if (device) device->getClientSize(window, width, height);
    const int x = pointerPixel.getX(), y = pointerPixel.getY();
    return x >= 0 && y >= 0 && x <= width && y <= height;
}

TPoint<float> CInput::getPointer() {
    updatePointer();
    return pointerGame;
}

TPoint<int> CInput::getPointerPixel() {
    updatePointer();
    return pointerPixel;
}

void CInput::setWheel(bool up) {
    keyState[up ? kKeyWheelUp : kKeyWheelDown] = kKeyPushed;
}

void CInput::warpPointer(float x, float y) {
    if (!device) return;
    device->warpCursor(window, (int)std::floor(x / scale + offsetX), (int)std::floor(y / scale + offsetY));
}

bool CInput::isActive() {
    if (!device) return false;
    const uint32_t foreground = device->getForegroundWindow();
    return foreground != 0 && (foreground == focusWindow || foreground == window);
}

void CInput::updatePointer() {
    if (pointerFresh) return;
    TPoint<int> cursor;
    if (device && isActive() && !device->getCursor(window, cursor)) {
        setPointer(cursor);
    } else {
        pointerPixel = TPoint<int>(-1, -1);
        pointerGame = TPoint<float>(-1.0f, -1.0f);
    }
    pointerFresh = 1;
}

} // namespace tolvane
