// CTolvane: the engine object, one per process. It owns the interpreter's state and every subsystem
// object, and each script tag is one of its members.
#pragma once

namespace tolvane {

class CTolvane {
public:
    class CCaret; // execution position (script/caret.h)
};

} // namespace tolvane
