// IEngineInput: the input as the interpreter's frame step sees it: key roles of the key configuration, raw
// key queries for push events and the debug reload key, and the touch binding's long-press switch.
#pragma once

#include <cstdint>

namespace tolvane {

class IEngineInput {
public:
    virtual ~IEngineInput() = default;
    // Once per frame, touch first, then the keys.
    virtual void update(uint32_t now) = 0;
    // Clears every key state, so that a click already handled is not seen again.
    virtual void reset() = 0;
    // A key of the role was decided in this frame.
    virtual bool isRoleTriggered(int role) = 0;
    // A key of the control-skip role (14) is held.
    virtual bool isControlSkipHeld() = 0;
    virtual bool isDecide(int key) = 0;
    virtual bool isPush(int key) = 0;
    virtual void setLongPressEnabled(bool on) = 0;
    // Boot: the key configuration goes back to its default bindings.
    virtual void resetKeyConfig() = 0;
};

} // namespace tolvane
