/*
 * Maps recognised gestures onto pseudo-keys of the input object. A gesture's start presses the key
 * for its finger count and a tap releases it, while long presses and flicks are tapped as keys of
 * their own. Each gesture hook does nothing while gestures are suppressed or while the fingers
 * down belong to a dropped gesture. gestureDropped is cleared only in OnAllReleased, once every
 * finger has lifted.
 */
#include "app/tolvane_touch.h"

#include "app/input.h"

#include <iterator>
#include <set>

namespace tolvane {

namespace {
// Every key these hooks can set; ending the click wait clears all of them.
const int kTouchKeys[] = {kKeyTouch1,  kKeyTouch2,      kKeyTouch3,      kKeyLongPress,
                          kKeyFlickUp, kKeyFlickUp + 1, kKeyFlickUp + 2, kKeyFlickUp + 3};
} // namespace

CTolvaneTouch::CTolvaneTouch(uint32_t windowId, CInputBase* inputObject, IInputDevice* inputDevice)
    : CMultiTouch(windowId, inputDevice), input(inputObject ? inputObject : currentInput) {
    // Touch keys count when the finger lifts, so that a gesture can still grow or turn into a flick.
    if (input) input->setDecideKeys(std::set<int>(std::begin(kTouchKeys), std::end(kTouchKeys)));
}

void CTolvaneTouch::setClickWait(bool on) {
    clickWait = on;
    if (on) return;
    if (input)
        for (int key : kTouchKeys) input->clearKey(key);
    // Fingers still down keep being ignored until they all lift; with none down, nothing is
    // dropped.
    gestureDropped = getTouchCount() > 0;
}

void CTolvaneTouch::OnFirstTouch() {
    if (input) input->setPointerActive(true);
}

void CTolvaneTouch::OnGestureBegin(int fingers) {
    if (!input || suppressed || gestureDropped) return;
    const int keys[3] = {kKeyTouch1, kKeyTouch2, kKeyTouch3};
    // Only the key for the current finger count stays pressed; e.g. a second finger joining gives
    // fingers 2, which presses kKeyTouch2 and clears kKeyTouch1.
    for (int index = 0; index < 3; ++index) {
        if (index + 1 == fingers)
            input->setKeyState(keys[index], true);
        else
            input->clearKey(keys[index]);
    }
    input->setPointer(getGesturePoint());
}

void CTolvaneTouch::OnLongPress() {
    if (!input || suppressed || gestureDropped) return;
    // The held one-finger key is cleared, so the long press is the only key this touch yields.
    input->clearKey(kKeyTouch1);
    input->tapKey(kKeyLongPress);
}

void CTolvaneTouch::OnDrag() {
    if (!input || suppressed || gestureDropped) return;
    input->setPointer(getGesturePoint());
}

void CTolvaneTouch::OnTap(int fingers) {
    if (!input || suppressed || gestureDropped || fingers < 1 || fingers > 3) return;
    // Releasing the key pressed in OnGestureBegin completes it at the lift, which is when a decide
    // key counts.
    input->setKeyState(kKeyTouch1 + fingers - 1, false);
}

void CTolvaneTouch::OnFlick(int direction) {
    if (!input || suppressed || gestureDropped) return;
    input->tapKey(kKeyFlickUp + direction);
    // A flick is no tap, so the finger keys are cleared without a release.
    input->clearKey(kKeyTouch1);
    input->clearKey(kKeyTouch2);
}

void CTolvaneTouch::OnAllReleased() {
    gestureDropped = false;
    if (input) input->setPointerActive(false);
}

} // namespace tolvane
