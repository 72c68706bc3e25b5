#include "script/caret.h"

namespace tolvane {

void CTolvane::CCaret::save(CSerializer& serializer) {
    int32_t resumeState;
    int32_t previousState;
    if (isWaiting()) {
        resumeState = STATUS_RUNNING;
        previousState = runState;
    } else if (runState >= STATUS_RUNNING && runState <= STATUS_WAITING) {
        resumeState = runState;
        previousState = previousRunState;
    } else {
        resumeState = previousState = previousRunState;
    }
    serializer.writeInt(resumeState, 1);
    serializer.writeInt(previousState, 2);
    serializer.writeString(file, 3);
    serializer.writeInt(index, 4);
    serializer.writeBlockDeque(pendingBlocks, 6);
    serializer.writeObjectField(currentBlock, 8);
}

void CTolvane::CCaret::load(CSerializer& serializer) {
    serializer.readEnumField(runState, 1);
    serializer.readEnumField(previousRunState, 2);
    serializer.readString(file, 3);
    serializer.readInt(index, 4);
    // Written by older saves only; an untagged snapshot never holds it.
    if (!serializer.isUntagged()) serializer.readInt(waitUntil, 5);
    serializer.readBlockDeque(pendingBlocks, 6);
    serializer.readObjectField(currentBlock, 8);
}

} // namespace tolvane
