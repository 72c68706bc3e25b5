#include "script/caret.h"

#include "core/field_visitors.h"

namespace tolvane {

namespace {

// A state a loaded game can stay in: what ends it (a click, a jump) comes back with the load. A transition,
// a wait without a flag (a transition the player may not skip, the one frame after trans type 0 or exec,
// one Lua set) and every later state wait for something the save does not hold (a transition's tween, the
// frame's tick, a video, a request, a dialog).
bool isSavedWaitKept(CTolvane::STATUS state) {
    return state == CTolvane::STATUS_RUNNING || state == CTolvane::STATUS_CLICK_WAIT ||
           state == CTolvane::STATUS_STOP;
}

} // namespace

template <class Visitor>
void CTolvane::CCaret::visitFields(Visitor& v, STATUS& resumeState, STATUS& previousState,
                                   std::deque<CScriptBlock>& pending) {
    v.field(1, resumeState);
    v.field(2, previousState);
    v.field(3, file);
    v.field(4, index);
    v.retired(5, waitUntil);
    v.field(6, pending, SObjectListCodec());
    v.field(8, currentBlock);
}

void CTolvane::CCaret::save(CSerializer& serializer) {
    STATUS resumeState;
    STATUS previousState;
    std::deque<CScriptBlock> pending = pendingBlocks;
    // A question the player has not answered (a text field, the dialog) is asked again by the loaded game,
    // before anything else: what would end its wait is not saved. A dialog up over a text field asks first,
    // then the field asks, in the order the player met them.
    if (runState == STATUS_DIALOG && !askAgainUnderDialog.name.empty())
        pending.push_front(askAgainUnderDialog);
    if ((runState == STATUS_DIALOG || (waitForRelease && !restoreOnRelease)) && !askAgain.name.empty())
        pending.push_front(askAgain);
    if (waitForRelease && restoreOnRelease) {
        // A transition's end returns to the state before it.
        resumeState = previousState = isSavedWaitKept(previousRunState) ? previousRunState : STATUS_RUNNING;
    } else if (isWaiting()) {
        resumeState = STATUS_RUNNING;
        previousState = runState;
    } else if (isSavedWaitKept(runState)) {
        resumeState = runState;
        previousState = previousRunState;
    } else {
        // The game goes on as the wait's end would leave it: a transition's end returns to the state before.
        resumeState = previousState = isSavedWaitKept(previousRunState) ? previousRunState : STATUS_RUNNING;
    }
    CFieldWriter writer(serializer);
    visitFields(writer, resumeState, previousState, pending);
}

void CTolvane::CCaret::load(CSerializer& serializer) {
    CFieldReader reader(serializer);
    visitFields(reader, runState, previousRunState, pendingBlocks);
    // A state the writer no longer writes (an earlier build wrote the transition's, an edited save any
    // number) is read as the writer now writes it: a load would otherwise wait for what no save holds, and
    // return to that wait after every other. An older save's timed wait (tag 5) is kept: its time ends it.
    if (!isSavedWaitKept(runState) && !(runState == STATUS_WAITING && waitUntil != 0))
        runState = previousRunState = isSavedWaitKept(previousRunState) ? previousRunState : STATUS_RUNNING;
}

} // namespace tolvane
