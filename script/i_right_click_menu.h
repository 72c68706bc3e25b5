// IRightClickMenu: the right-click menu as the rclick and exec tags leave it: whether the player may open it,
// the script it runs, a request to open or close it, and whether it is open with the calls made inside it.
#pragma once

#include <string>

#include "script/i_saved_state.h"

namespace tolvane {

// Saved games hold its settings and open state (ISavedState).
class IRightClickMenu : public ISavedState {
public:
    virtual ~IRightClickMenu() = default;
    virtual bool isAllowed() const = 0;
    // The menu's script; its "leave" label closes the menu.
    virtual const std::string& getFile() const = 0;
    // A request to open (or, while open, close) the menu; true once per request.
    virtual bool takeRequest() = 0;
    // The exec tag's request to open (or close) the menu at the next click wait or stop.
    virtual void request() = 0;
    virtual bool isOpen() const = 0;
    // The menu's script has been called: it is open with no calls inside it.
    virtual void markOpen() = 0;
    // Calls made inside the open menu, which closing it returns from first.
    virtual int getCallDepth() const = 0;
    // A call was made: inside the open menu it counts.
    virtual void enterCall() = 0;
    // A return was made; true when it left the menu's own script, which closes the menu.
    virtual bool leaveCall() = 0;
    // Closes the menu where no return from its script could: the calls inside it are forgotten.
    virtual void close() = 0;
    // Boot: not allowed, "rclick.iet", closed, no request.
    virtual void reset() = 0;
};

} // namespace tolvane
