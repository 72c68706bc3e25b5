// IModeEvents: the event records the seton tags leave that the interpreter itself fires: on entering and
// leaving the player's modes, on pushed keys and window buttons; and which pointer events of layers have
// fired in the current frame. The screen direction's record is kept and saved, but the screen never turns
// on this platform, so nothing fires it.
#pragma once

#include <map>

#include "script/i_saved_state.h"
#include "script/script_block.h"

namespace tolvane {

// Saved games hold the records (ISavedState).
class IModeEvents : public ISavedState {
public:
    enum EModeEvent {
        kAutomodeIn,
        kAutomodeOut,
        kCommandSkipIn,
        kCommandSkipOut,
        kControlSkipIn,
        kControlSkipOut,
        kHideIn,
        kHideOut,
        kBacklogIn,
        kBacklogOut,
        kDirectionChange,
        kModeEventCount
    };

    virtual ~IModeEvents() = default;
    // The record of event; an empty block when none is set.
    virtual const CScriptBlock& getModeEvent(EModeEvent event) const = 0;
    // Key code -> record, fired when the key is first pressed (decide) or while it is held (repeat).
    virtual const std::map<int, CScriptBlock>& getPushDecideEvents() const = 0;
    virtual const std::map<int, CScriptBlock>& getPushRepeatEvents() const = 0;
    // The record of a window button (0 close, 1 maximise, 2 minimise), else the one for every button; null
    // when neither is set.
    virtual const CScriptBlock* findWindowButtonEvent(int button) const = 0;
    // Boot: no mode, direction or key events (the window-button events stay).
    virtual void reset() = 0;

    // A new frame: no pointer event of a layer has fired in it yet.
    virtual void startFrame() = 0;
    // A layer's pointer event of kind is about to fire without leave to reach the layers below: true for the
    // first click (0) or rollover (1) of the frame, which is now marked fired, and for every other kind.
    virtual bool claimPointerEvent(int kind) = 0;
};

} // namespace tolvane
