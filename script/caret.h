// CTolvane::CCaret: the engine's execution position (script, next block, what it waits for, blocks queued
// before the next script block, run state). The call stack holds copies of it; saved games keep it.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "core/serializer.h"
#include "script/script_block.h"
#include "script/tolvane.h"

namespace tolvane {

class CTolvane::CCaret : public ISerializable {
public:
    CCaret() = default;
    // Where a jump lands: a file and the index of the next block.
    CCaret(std::string file, int32_t index) : file(std::move(file)), index(index) {}
    CCaret(const CCaret&) = default;
    CCaret& operator=(const CCaret&) = default;
    ~CCaret() override = default;

    // Remembers the state it replaces; nothing else. (Tags go through the engine's own operation.)
    void setRunState(STATUS state) {
        previousRunState = runState;
        runState = state;
    }
    bool isWaiting() const {
        return waitForTime || waitForTextDisplay || waitForTextClear || waitForSound || waitForVideo ||
               waitForRelease;
    }

    // Tagged fields: 1 the state to resume with, 2 the state before it, 3 file, 4 index, 6 pending blocks,
    // 8 current block; a reader also takes 5 (wait until). A game saved during a wait resumes running; one
    // saved in a transition (of either kind), a wait with nothing saved to end it, hidden, in the backlog or
    // any later state resumes in the state before, or running when that too would wait for something the
    // save does not hold. A question the player has not answered (a text field, the dialog) is asked again
    // first; a dialog over a text field asks both, the dialog first, as the player was asked them. A reader
    // takes any other state as the writer would have written it.
    void save(CSerializer& serializer) override;
    void load(CSerializer& serializer) override;

    std::string file;       // script being run; empty when nothing is loaded
    int32_t index = 0;      // next block in that file's list
    uint32_t waitUntil = 0; // tick at which a timed wait ends; 0 none
    bool waitForTime = false;
    bool waitForTextDisplay = false; // until the message layer's display tweens end
    bool waitForTextClear = false;   // until its clear tweens end
    bool waitForSound = false;       // until the effect channel below stops or goes away
    std::string soundSlotName;
    int32_t soundChannel = 0;
    bool waitForVideo = false; // until the video layer below stops playing
    std::string videoLayer;
    bool waitForRelease = false;      // until every copy of the token below is gone
    std::weak_ptr<void> releaseToken; // held by what the script waits for (a tween, a text field)
    // The tag a saved game runs again in place of the wait (a text field's, the dialog's); unnamed none.
    CScriptBlock askAgain;
    // While the dialog is up: the question of the wait it opened over (a text field a handler's dialog
    // interrupts), the wait's again once the dialog ends; a saved game asks it after the dialog's.
    CScriptBlock askAgainUnderDialog;
    bool restoreOnRelease = false;          // the release returns to the state before the wait, not running
    std::deque<CScriptBlock> pendingBlocks; // run front first before the next script block
    // Copy of the block at index made when the game is saved; a load checks the index against it.
    CScriptBlock currentBlock;
    STATUS runState = STATUS_RUNNING;
    STATUS previousRunState = STATUS_RUNNING;
    // Not saved. The frame an event record's call made, and every frame called from it (a macro, a label):
    // the blocks a handler runs, which the player set off, never end command skip.
    bool inEventHandler = false;
    // Not saved. The frame a macro tag never read before called (the dispatcher's macro fallback), and every
    // frame called from it: the text it shows is that line's, never read, whatever the macro's own marks say.
    bool showsUnreadLine = false;
    // Not saved. The frame a mode event's record called: the next mode event waits until it has returned.
    bool runsModeEvent = false;

private:
    // The caret's one list of saved fields, walked by save and load: the two states and the pending blocks
    // are the ones to write (save works them out) or to read into.
    template <class Visitor>
    void visitFields(Visitor& visitor, STATUS& resumeState, STATUS& previousState,
                     std::deque<CScriptBlock>& pending);
};

} // namespace tolvane
