#include "app/input.h"

#include "app/window.h"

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
    std::fill(std::begin(pressedInClient), std::end(pressedInClient), false);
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
        markDrawnWindowKeys(down);
        for (int key = 0; key < kKeyboardKeys; ++key) {
            if (key == kKeyWheelUp || key == kKeyWheelDown) continue;
            if (!queued[key].empty() || injectedHeld[key]) continue;
            if (key == kVkLButton && pointerState == kPointerTouch) continue;
            if (heldBack[key]) down[key] = false;
            stepPolledKey(keyState[key], pressTime[key], down[key], now);
            if (down[key] && (key == kVkLButton || key == kVkRButton) && pointerState == kPointerInvalid) {
                pointerState = kPointerFree;
                pointerFresh = 0;
            }
        }

        for (const int button : {kVkLButton, kVkRButton}) {
            bool& inside = pressedInClient[button - kVkLButton];
            const int state = keyState[button];
            if (state == kKeyPushed)
                inside = isPointerInClient();
            else if (state == kKeyUp || state == kKeyReleased)
                inside = false;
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

void CInput::markDrawnWindowKeys(const bool down[kKeyboardKeys]) {
    // The dialog and the ime field are drawn by the engine where the system would show windows of their own,
    // which would take the keys and clicks made on them. The device reads the keyboard and the buttons
    // whichever window they were made on, and keeps a press made since its last read (the click on the
    // dialog's OK, whose release closed it, is still there at the first read after). So a key that goes down
    // while a drawn window is in front, or around the time one opened or closed, and a key or button that
    // goes down on a drawn child (the field has the keyboard focus), is that window's: it stays up for the
    // game until it is let go, and only a press after that counts.
    const CWindow* host = findWindow(window);
    const uint32_t changes = host ? host->getDrawnWindowChanges() : seenDrawnWindowChanges;
    const bool changed = changes != seenDrawnWindowChanges;
    seenDrawnWindowChanges = changes;
    const bool inFront = changed || (host && host->hasDrawnWindowInFront());
    const bool child = host && host->hasDrawnChildWindow();
    int onChild = -1; // the cursor on the child: read once, when a button goes down
    for (int key = 0; key < kKeyboardKeys; ++key) {
        if (!down[key]) {
            heldBack[key] = 0;
            continue;
        }
        if (heldBack[key] || (keyState[key] != kKeyUp && keyState[key] != kKeyReleased)) continue;
        bool taken = inFront;
        if (!taken && child) {
            const bool button = key == kVkLButton || key == kVkRButton || key == kVkMButton ||
                                key == kVkXButton1 || key == kVkXButton2;
            if (button && onChild < 0) {
                TPoint<int> cursor;
                onChild = device && !device->getCursor(window, cursor) && host->isOnDrawnChildWindow(cursor);
            }
            taken = !button || onChild == 1;
        }
        if (taken) heldBack[key] = 1;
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

bool CInput::acceptsQuery(int key, bool held) {
    if (key < 0 || key >= kKeyCount || !isActive()) return false;
    if ((key == kVkLButton || key == kVkRButton) && !(held && pressedInClient[key - kVkLButton]) &&
        !isPointerInClient())
        return false;
    return true;
}

void CInput::consumeWheel(int key, bool pushed) {
    if (pushed && (key == kKeyWheelUp || key == kKeyWheelDown)) keyState[key] = kKeyUp;
}

bool CInput::isPush(int key) {
    if (!acceptsQuery(key, true)) return false;
    const bool answer = CInputBase::isPush(key);
    consumeWheel(key, answer);
    return answer;
}

bool CInput::isDown(int key) {
    if (!acceptsQuery(key, true)) return false;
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
    if (foreground == 0 || (foreground != focusWindow && foreground != window)) return false;
    // A window the engine draws in front (the dialog) stands for a native one, which would be the foreground.
    const CWindow* host = findWindow(foreground);
    return !host || !host->hasDrawnWindowInFront();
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
