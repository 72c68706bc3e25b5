/*
 * Keeps each key's state as it goes up, pushed, held or repeating, released and up again, and the
 * pointer in pixels and game coordinates. States come two ways: stepPolledKey turns one polled
 * down-or-up reading into the next state, while setKeyState, tapKey and clearKey queue states that
 * stepQueues plays one per update. The queries read only these states, so they see the same answer
 * all through one update.
 */
#include "app/input_base.h"

#include <algorithm>

#include "platform/clock.h"

namespace tolvane {

CInputBase::CInputBase() {
    CInputBase::reset();
}

// One queued state per key per update, so an injected push is seen for exactly one frame before
// the held or released state queued after it.
void CInputBase::stepQueues() {
    for (int key = 0; key < kKeyboardKeys; ++key) {
        if (queued[key].empty()) continue;
        keyState[key] = queued[key].front();
        queued[key].pop_front();
    }
    if (pointerState == kPointerTouchReleased) {
        // A decide key still held or queued must see the pointer where the finger lifted.
        if (!decideKeyPending()) pointerState = kPointerInvalid;
    } else if (pointerState == kPointerInvalid) {
        // A pointer marked invalid reads as (-1, -1), outside every rect, and is free again from
        // this step on.
        pointerPixel = TPoint<int>(-1, -1);
        pointerGame = TPoint<float>(-1.0f, -1.0f);
        pointerState = kPointerFree;
    }
}

bool CInputBase::isAnyKeyActive() const {
    for (int key = 0; key < kKeyboardKeys; ++key)
        if (keyState[key] != kKeyUp || !queued[key].empty()) return true;
    return false;
}

bool CInputBase::decideKeyPending() const {
    for (int key : decideKeys)
        if (isKeyboardKey(key) && (!queued[key].empty() || injectedHeld[key])) return true;
    return false;
}

void CInputBase::stepPolledKey(int& state, uint32_t& keyPressTime, bool down, uint32_t now) const {
    if (down) {
        if (state == kKeyUp || state == kKeyReleased) {
            state = kKeyPushed;
            keyPressTime = now;
        } else {
            // The held time is a difference of ticks, so the repeat keeps working across a wrap of the tick.
            state = tickDiff(now, keyPressTime) > repeatDelay ? kKeyRepeating : kKeyHeld;
        }
    } else {
        // A released key reads released for one update, then up.
        state = (state == kKeyPushed || state == kKeyHeld || state == kKeyRepeating) ? kKeyReleased : kKeyUp;
    }
}

void CInputBase::update(uint32_t) {
    stepQueues();
}

void CInputBase::reset() {
    std::fill(std::begin(keyState), std::end(keyState), kKeyUp);
    std::fill(std::begin(pressTime), std::end(pressTime), 0u);
    std::fill(std::begin(injectedHeld), std::end(injectedHeld), uint8_t(0));
}

int CInputBase::readState(int key) {
    return isKeyboardKey(key) ? keyState[key] : kKeyUp;
}

bool CInputBase::isPush(int key) {
    const int state = readState(key);
    return state == kKeyPushed || state == kKeyRepeating;
}

bool CInputBase::isDown(int key) {
    const int state = readState(key);
    return state == kKeyPushed || state == kKeyHeld || state == kKeyRepeating;
}

bool CInputBase::isDownEdge(int key) {
    return readState(key) == kKeyPushed;
}

bool CInputBase::isUpEdge(int key) {
    return readState(key) == kKeyReleased;
}

// A decide key counts when it is let go, any other key on its first frame down.
bool CInputBase::isDecide(int key) {
    return decideKeys.count(key) ? isUpEdge(key) : isDownEdge(key);
}

bool CInputBase::isPointerInRect(const TRect<float>& rect) {
    const TPoint<float> point = getPointer();
    return point.getX() >= rect.getLeft() && point.getX() <= rect.getRight() &&
           point.getY() >= rect.getTop() && point.getY() <= rect.getBottom();
}

TPoint<float> CInputBase::getPointer() {
    return pointerGame;
}

TPoint<int> CInputBase::getPointerPixel() {
    return pointerPixel;
}

TPoint<float> CInputBase::getPointerInPicture() {
    const TPoint<int> pixel = getPointerPixel();
    const float x = float(pixel.getX()) + 0.5f, y = float(pixel.getY()) + 0.5f;
    // No pointer stays outside whatever the placement.
    if (pixel == TPoint<int>(-1, -1) || pictureScale <= 0.0f) return TPoint<float>(x, y);
    return TPoint<float>((x - pictureLeft) / pictureScale, (y - pictureTop) / pictureScale);
}

void CInputBase::setPicturePlacement(float left, float top, float scale) {
    pictureLeft = left;
    pictureTop = top;
    pictureScale = scale;
}

void CInputBase::setOffset(float x, float y) {
    offsetX = x;
    offsetY = y;
}

namespace {
// Dropping the pending held and up states lets a new press or release follow what is still queued:
// a release before the next update turns [pushed, held] into [pushed, released, up], so the short
// press is still seen.
void dropQueuedHolds(std::deque<int>& queue) {
    queue.erase(std::remove_if(queue.begin(), queue.end(),
                               [](int state) { return state == kKeyUp || state == kKeyHeld; }),
                queue.end());
}
} // namespace

void CInputBase::setKeyState(int key, bool down) {
    if (!isKeyboardKey(key)) return;
    std::deque<int>& queue = queued[key];
    dropQueuedHolds(queue);
    // The state the key will end at decides whether the call changes anything; a press of a down
    // key or a release of an up key adds nothing.
    const int last = queue.empty() ? keyState[key] : queue.back();
    if (down) {
        // A second press of a key already going down must not leave it pushed for good: the held state
        // that the first press queued was just dropped, so it is queued again.
        if (last == kKeyPushed && !queue.empty()) queue.push_back(kKeyHeld);
        if (last == kKeyPushed || last == kKeyHeld) return;
        queue.push_back(kKeyPushed);
        queue.push_back(kKeyHeld);
        injectedHeld[key] = 1;
    } else {
        if (last == kKeyReleased || last == kKeyUp) return;
        queue.push_back(kKeyReleased);
        queue.push_back(kKeyUp);
        injectedHeld[key] = 0;
    }
}

void CInputBase::tapKey(int key) {
    if (!isKeyboardKey(key)) return;
    dropQueuedHolds(queued[key]);
    // Plays over three updates whatever the key's state, since the queue is played before any
    // poll.
    queued[key].push_back(kKeyPushed);
    queued[key].push_back(kKeyReleased);
    queued[key].push_back(kKeyUp);
}

void CInputBase::clearKey(int key) {
    if (!isKeyboardKey(key)) return;
    queued[key].clear();
    // Queues up instead of setting it now, so the key goes up at the next update together with the
    // others.
    queued[key].push_back(kKeyUp);
    injectedHeld[key] = 0;
}

void CInputBase::setPointer(const TPoint<int>& pixel) {
    pointerPixel = pixel;
    // Example: offsetX 100 and scale 0.5 put pixel x 300 at game x 100.
    pointerGame = TPoint<float>((pixel.getX() - offsetX) * scale, (pixel.getY() - offsetY) * scale);
}

void CInputBase::setPointerActive(bool active) {
    pointerState = active ? kPointerTouch : kPointerTouchReleased;
}

} // namespace tolvane
