// IModes: the player's modes as the mode tags leave them (automode, command and control skip, avoid, the
// hidden message window, the already-read marks) and the requests of the exec tag, for the frame step,
// the dispatcher, the window buttons and a load. Switching a mode runs its event and sets its system
// variable. Saved games hold the settings and the switches (ISavedState).
#pragma once

#include <string>
#include <vector>

#include "script/i_saved_state.h"

namespace tolvane {

class IModes : public ISavedState {
public:
    virtual ~IModes() = default;

    // --- Automode ---
    virtual bool isAutoModeAllowed() const = 0;
    virtual bool isAutoModeOn() const = 0;
    // Whether a click (not only the automode keys) ends automode, and whether a stop tag does.
    virtual bool stopsAutoModeByClick() const = 0;
    virtual bool stopsAutoModeAtStop() const = 0;
    // Effect slots whose playing holds the automode advance back.
    virtual const std::vector<std::string>& getAutoModeSyncSlots() const = 0;
    // Switches automode; turning it on needs it allowed unless forced.
    virtual void setAutoMode(bool on, bool force) = 0;

    // --- Skipping ---
    // Command or control skip is on and skipping is allowed.
    virtual bool isSkipping() const = 0;
    virtual bool isCommandSkipOn() const = 0;
    virtual bool isControlSkipOn() const = 0;
    // Whether command skip goes on through blocks not read before.
    virtual bool isUnreadSkipAllowed() const = 0;
    // Forbidding skipping ends both skips.
    virtual void setSkipAllowed(bool on) = 0;
    virtual void setCommandSkip(bool on, bool force) = 0;
    virtual void setControlSkip(bool on) = 0;

    // --- Already read, avoid, hide ---
    // Whether the position of the next script block, a tag of that name, is marked read before it runs: while
    // recording is on, every block but the tag that switches the recording.
    virtual bool marksAlreadyRead(const std::string& nextTag) const = 0;
    // Avoid has a picture set (its keys work only then), and whether it is on.
    virtual bool isAvoidSet() const = 0;
    virtual bool isAvoidOn() const = 0;
    // While avoid is on, a window button with a handler: 0 is swallowed, 1 lets the window act, 2 ends avoid
    // and runs the handler.
    virtual int getWindowButtonPolicy() const = 0;
    virtual void setAvoid(bool on) = 0;
    virtual bool isHideAllowed() const = 0;
    // Layers hidden and shown again with the message window.
    virtual const std::vector<std::string>& getHideLayers() const = 0;

    // --- The exec tag's requests, carried out at the next click wait or stop; true once per request ---
    virtual bool takeHideRequest() = 0;
    virtual bool takeBacklogRequest() = 0;

    // Boot: automode ends and is forbidden, skipping allowed, every setting at its start value.
    virtual void reset() = 0;
};

} // namespace tolvane
