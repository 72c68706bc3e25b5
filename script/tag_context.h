// ITagContext: what a tag handler may ask of the interpreter that runs it: the run state and the caret's
// wait, the debug log, the variables, the save data's layer records and events. The engine implements it;
// tag modules see nothing else of the engine.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "script/i_save_data.h"

// The parameters of an event record that runEventHandler reads (what runs: a jump or call to file and label,
// and a Lua handler), for the rows of the tags that keep such a record. A macro so that a row can join it to
// its own names as one literal.
#define TOLVANE_EVENT_RECORD_PARAMETERS "file label call handler"

namespace tolvane {

class CScriptBlock;
class CTolvaneVariables;

// What a wait for something outside the script holds on to (ITagContext::waitForRelease).
inline std::shared_ptr<void> makeWaitToken() {
    return std::make_shared<char>(0);
}

class ITagContext {
public:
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

    virtual ~ITagContext() = default;

    // --- Run state and the caret ---
    virtual STATUS getRunState() const = 0;
    // Enters a state with everything the engine does on entering it (Lua handlers, autosave, glyph).
    virtual void setRunState(STATUS state) = 0;
    // Goes back to the state before the current one and runs the events queued meanwhile.
    virtual void restoreRunState() = 0;
    // Sets the caret's state alone: no handler runs, nothing is saved (the exec tag's wait of one frame).
    virtual void setCaretRunState(STATUS state) = 0;
    // The state the caret returns to; a tag replacing a wait keeps the one from before the first.
    virtual STATUS getPreviousRunState() const = 0;
    virtual void setPreviousRunState(STATUS state) = 0;
    // The tick at which the current timed wait ends; 0 none.
    virtual void setWaitUntil(uint32_t tick) = 0;
    // The script waits (run state 4) until the last copy of token is let go: the thing waited for ended, or
    // it went another way (its layer deleted or replaced, a reset, a load). What holds the token is never
    // saved, so a saved game resumes as the end would leave it; with askAgain (not null), a question the
    // player has not answered yet, it runs that tag again first. A halted script starts no wait.
    virtual void waitForRelease(const std::shared_ptr<void>& token, const CScriptBlock* askAgain) = 0;
    // The same wait for a transition the player may not skip: its end returns to the state before it (a
    // loaded game's click wait, say), and so does a saved game. The caret waits, not whatever runs when the
    // transition goes: a handler called over the wait keeps its own state.
    virtual void waitForTransition(const std::shared_ptr<void>& token) = 0;
    // The script waits in the dialog state (9) until endDialogWait. The dialog is not saved: a saved game
    // resumes in the state before it and runs askAgain (the dialog tag) again first, as a wait on a question
    // does. A halted script starts no wait.
    virtual void waitForDialog(const CScriptBlock& askAgain) = 0;
    // The dialog answered or could not open: back to the state before it, when the script still waits for it.
    virtual void endDialogWait() = 0;
    virtual bool isSkipping() const = 0;
    // The script file the caret is in.
    virtual const std::string& getScriptFile() const = 0;
    // True while the engine skips to a block for the debugger: tags build their result without showing it.
    virtual bool isDebugSkipping() const = 0;
    // The touch binding's click-wait flag; clearing it drops the touch input made before (a full-window
    // video starts).
    virtual void setTouchClickWait(bool on) = 0;

    // --- Log, variables, records, events ---
    // A line at level with the tag record in front; text is UTF-8 and reaches the log in the script's code.
    virtual void logBlockText(int level, const CScriptBlock& block, const std::string& text) = 0;
    virtual CTolvaneVariables& getVariables() = 0;
    // The save data's layer records for a handler that keeps them by hand; null while replaying (the record
    // is kept already) or when the save data keeps none.
    virtual ISaveData::TLayerRecords* getLayerRecords(bool replay) = 0;
    // The save data's text, layer and sound records, the same way.
    virtual SSaveRecords* getSaveRecords(bool replay) = 0;
    // Runs an event record at once or, while a mode holds the script, once the mode ends.
    virtual void queueEvent(int kind, bool force, const CScriptBlock& block) = 0;
    // The same for a pointer event of the layer the record's "id" names (where it is now): one on a layer
    // the mode holding the script keeps from the player's sight is dropped, and a click that runs something
    // takes the click, which then turns no page.
    virtual void queuePointerEvent(int kind, bool force, const CScriptBlock& block) = 0;
    // Runs an event record now (a jump, a call or a Lua handler), whatever mode holds the script: for results
    // the script is waiting for, such as an HTTP reply. True on failure.
    virtual bool runEventHandler(const CScriptBlock& block) = 0;
    // A link's click in a message layer, under a layer click's rules: run at once while the script runs or
    // waits (a jump or call to a place that does not exist is logged as the jump and call tags log it), and
    // then the click is the link's and turns no page; kept for the end of a state that holds the script.
    // False when the player cannot see the link (the window hidden, the backlog up, a full-window video or
    // the avoid picture over it): the click presses nothing.
    virtual bool runLinkClick(const CScriptBlock& block) = 0;
    // Runs call at the start of the next frame step, outside whatever callback asks for it.
    virtual void addDeferredCall(std::function<void()> call) = 0;

    // --- Texts from the system (UTF-8) and the script's character set ---
    virtual std::string scriptEncodingToUtf8(const std::string& text) const = 0;
    // Sets the text variable name to text converted to the script's character set.
    virtual void setVariableFromUtf8(const std::string& name, const std::string& text) = 0;
    // Runs blocks next, in their order, before anything already queued and before the next script block.
    virtual void queueNextBlocks(const std::vector<CScriptBlock>& blocks) = 0;
    // A number from the engine's random generator.
    virtual uint32_t drawRandom() = 0;
};

} // namespace tolvane
