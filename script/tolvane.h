// CTolvane: the engine object, one per process. It owns the interpreter's state and every subsystem
// object, and each script tag is one of its members.
#pragma once

#include <cstdint>

namespace tolvane {

class CTolvane {
public:
    class CCaret; // execution position (script/caret.h)

    // Run states of the interpreter; stored in the caret and saved with it.
    enum STATUS : int32_t {
        STATUS_RUNNING = 0,
        STATUS_CLICK_WAIT = 1,
        STATUS_TRANSITION = 2,
        STATUS_STOP = 3,
        STATUS_WAITING = 4,
        STATUS_HIDDEN = 5,
        STATUS_BACKLOG = 6,
        STATUS_VIDEO = 7,
        STATUS_HTTP = 8,
        STATUS_DIALOG = 9,
        STATUS_HALTED = 13,
        STATUS_EXITING = 14,
    };
};

} // namespace tolvane
