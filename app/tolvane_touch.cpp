#include "app/tolvane_touch.h"

#include "app/input.h"

namespace tolvane {

CTolvaneTouch::CTolvaneTouch(uint32_t windowId, CInputBase* inputObject, IInputDevice* inputDevice)
    : CMultiTouch(windowId, inputDevice), input(inputObject ? inputObject : currentInput) {
    // Touch keys count when the finger lifts, so that a gesture can still grow or turn into a flick.
    if (input)
        input->setDecideKeys({kKeyTouch1, kKeyTouch2, kKeyTouch3, kKeyLongPress, kKeyFlickUp, kKeyFlickUp + 1,
                              kKeyFlickUp + 2, kKeyFlickUp + 3});
}

void CTolvaneTouch::OnFirstTouch() {
    if (input) input->setPointerActive(true);
}

void CTolvaneTouch::OnGestureBegin(int fingers) {
    if (!input || suppressed) return;
    const int keys[3] = {kKeyTouch1, kKeyTouch2, kKeyTouch3};
    for (int index = 0; index < 3; ++index) {
        if (index + 1 == fingers)
            input->setKeyState(keys[index], true);
        else
            input->clearKey(keys[index]);
    }
    input->setPointer(getGesturePoint());
}

void CTolvaneTouch::OnLongPress() {
    if (!input || suppressed) return;
    input->clearKey(kKeyTouch1);
    input->tapKey(kKeyLongPress);
}

void CTolvaneTouch::OnDrag() {
    if (!input || suppressed) return;
    input->setPointer(getGesturePoint());
}

void CTolvaneTouch::OnTap(int fingers) {
    if (!input || suppressed || fingers < 1 || fingers > 3) return;
    input->setKeyState(kKeyTouch1 + fingers - 1, false);
}

void CTolvaneTouch::OnFlick(int direction) {
    if (!input || suppressed) return;
    input->tapKey(kKeyFlickUp + direction);
    input->clearKey(kKeyTouch1);
    input->clearKey(kKeyTouch2);
}

void CTolvaneTouch::OnAllReleased() {
    if (input) input->setPointerActive(false);
}

} // namespace tolvane
