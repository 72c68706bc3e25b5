/*
 * Connects the platform device to the gesture recogniser. Each raw event that decodes as a finger
 * event of this window gets the current tick and goes to the matching down, move or up handler.
 */
#include "app/touch.h"

#include "platform/clock.h"

namespace tolvane {

CMultiTouch::CMultiTouch(uint32_t windowId, IInputDevice* inputDevice)
    : window(windowId), device(inputDevice) {}

bool CMultiTouch::IsTouchAvailable() {
    return device && device->hasTouch();
}

bool CMultiTouch::handleRawEvent(const void* native) {
    TFingerEvent event;
    // False tells the caller the event was not used by this object.
    if (!device || !native || !device->decodeFinger(native, window, event)) return false;
    const uint32_t now = tickMs();
    switch (event.kind) {
    case TFingerEvent::kDown:
        onTouchDown(event.id, event.point, now);
        break;
    case TFingerEvent::kMove:
        onTouchMove(event.id, event.point, now);
        break;
    case TFingerEvent::kUp:
        onTouchUp(event.id, event.point, now);
        break;
    }
    return true;
}

} // namespace tolvane
