// ISystemModule: the system tags' state as the engine's frame step, the main window and saved games reach it:
// the autosave setting, the cursor the mouse tag hides, and the dialog a window button may cut short.
#pragma once

#include <cstdint>

#include "script/i_saved_state.h"

namespace tolvane {

// Saved games hold the autosave setting and whether the cursor is hidden (ISavedState).
class ISystemModule : public ISavedState {
public:
    virtual ~ISystemModule() = default;
    // The autosave tag's setting: 0 the autosave slot is never written, 1 it is written at window close,
    // 2 also at every save point.
    virtual int getAutosaveMode() const = 0;
    // Each frame: a cursor left alone for the mouse tag's auto-hide delay hides.
    virtual void updateCursor(uint32_t now) = 0;
    // True while the auto-hide delay runs: the cursor will hide by itself.
    virtual bool isCursorTimerRunning() const = 0;
    // The pointer moved: a cursor hidden for inactivity comes back.
    virtual void onPointerMoved(uint32_t now) = 0;
    // A window button's handler takes the script over while the dialog is open: the dialog closes with the
    // answer 0 and the run state goes back to the one before it.
    virtual void cancelDialog() = 0;
};

} // namespace tolvane
