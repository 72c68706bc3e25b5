// CInputBase: the per-frame key table shared by every input object: five states per key, press times for
// the key repeat, queues of injected states, the pointer in pixels and in game coordinates, and the keys
// that count on release.
#pragma once

#include <cstdint>
#include <deque>
#include <set>

#include "core/geometry.h"

namespace tolvane {

// Key states of the key table.
enum : int { kKeyUp = 0, kKeyPushed = 1, kKeyHeld = 2, kKeyRepeating = 3, kKeyReleased = 4 };

// Key codes above the keyboard's that the Parts of the engine share.
enum : int {
    kKeyWheelUp = 136,
    kKeyWheelDown = 137,
    kKeyTouch1 = 138,
    kKeyTouch2 = 139,
    kKeyTouch3 = 140,
    kKeyLongPress = 143,
    kKeyFlickUp = 151, // then right, down, left
    kKeyJoystickFirst = 256,
    kKeyJoystickAxisFirst = 288,
    kKeyJoystickHatFirst = 304,
    kKeyCount = 320,
};

// Pointer states: free (follows the cursor), touch active, touch released, pointer invalid.
enum : int { kPointerFree = 0, kPointerTouch = 1, kPointerTouchReleased = 2, kPointerInvalid = 3 };

class CInputBase {
public:
    static constexpr int kKeyboardKeys = 256;

    CInputBase();
    virtual ~CInputBase() = default;

    virtual void update(uint32_t now);
    virtual void reset();
    virtual bool isPush(int key);
    virtual bool isDown(int key);
    virtual bool isDownEdge(int key);
    virtual bool isUpEdge(int key);
    virtual bool isDecide(int key);
    virtual bool isPointerInRect(const TRect<float>& rect);
    virtual bool isPointerInClient() { return true; }
    virtual TPoint<float> getPointer();
    virtual TPoint<int> getPointerPixel();
    virtual TPoint<float> getPointerInPicture();
    virtual int getRepeatDelay() const { return repeatDelay; }
    virtual float getScale() const { return scale; }
    virtual float getOffsetX() const { return offsetX; }
    virtual float getOffsetY() const { return offsetY; }
    virtual void setRepeatDelay(int ms) { repeatDelay = ms; }
    virtual void setScale(float value) { scale = value; }
    virtual void setOffset(float x, float y);
    // Where the drawn picture sits in the window: its top-left corner in window pixels and its scale.
    virtual void setPicturePlacement(float left, float top, float pictureScale);
    virtual void setDecideKeys(const std::set<int>& keys) { decideKeys = keys; }
    virtual void setKeyState(int key, bool down);
    virtual void tapKey(int key);
    virtual void clearKey(int key);
    virtual void setPointer(const TPoint<int>& pixel);
    virtual void setPointerActive(bool active);
    // A key is down, was pressed or released in the last update, or has states queued: the next update
    // changes something even without an event.
    virtual bool isAnyKeyActive() const;

    // For tests and the debug pages.
    int getKeyState(int key) const { return isKeyboardKey(key) ? keyState[key] : kKeyUp; }
    int getPointerState() const { return pointerState; }
    const std::set<int>& getDecideKeys() const { return decideKeys; }

protected:
    static bool isKeyboardKey(int key) { return key >= 0 && key < kKeyboardKeys; }
    // Moves one queued state per key into the table and steps the pointer state; every update runs it first.
    void stepQueues();
    // One polled key: down or up in this frame, with the press time kept for the repeat.
    void stepPolledKey(int& state, uint32_t& pressTime, bool down, uint32_t now) const;
    bool decideKeyPending() const;
    // The state a query reads; overridden where keys live elsewhere (the joystick).
    virtual int readState(int key);

    int repeatDelay = 500;
    float scale = 1.0f;
    float offsetX = 0.0f, offsetY = 0.0f;
    float pictureLeft = 0.0f, pictureTop = 0.0f, pictureScale = 1.0f;
    int keyState[kKeyboardKeys] = {};
    uint32_t pressTime[kKeyboardKeys] = {};
    std::deque<int> queued[kKeyboardKeys];
    uint8_t injectedHeld[kKeyboardKeys] = {};
    TPoint<int> pointerPixel{-1, -1};
    TPoint<float> pointerGame{-1.0f, -1.0f};
    std::set<int> decideKeys;
    int pointerState = kPointerFree;
};

} // namespace tolvane
