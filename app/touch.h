// CMultiTouch: feeds the gesture recogniser from the touch screen: the window's raw finger events, decoded by
// the platform's input device, become touch-down, move and up calls stamped with the tick.
#pragma once

#include "app/touch_base.h"
#include "platform/input_device.h"

namespace tolvane {

class CMultiTouch : public CMultiTouchBase {
public:
    explicit CMultiTouch(uint32_t windowId, IInputDevice* device);

    // A touch screen is attached.
    virtual bool IsTouchAvailable();
    // Offered every raw event of the window system; true when it was a finger event and was used.
    bool handleRawEvent(const void* native);

protected:
    uint32_t window;
    IInputDevice* device;
};

} // namespace tolvane
