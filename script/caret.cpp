#include "script/caret.h"

#include "core/field_visitors.h"

namespace tolvane {

template <class Visitor>
void CTolvane::CCaret::visitFields(Visitor& v, STATUS& resumeState, STATUS& previousState) {
    v.field(1, resumeState);
    v.field(2, previousState);
    v.field(3, file);
    v.field(4, index);
    v.retired(5, waitUntil);
    v.field(6, pendingBlocks, SObjectListCodec());
    v.field(8, currentBlock);
}

void CTolvane::CCaret::save(CSerializer& serializer) {
    STATUS resumeState;
    STATUS previousState;
    if (isWaiting()) {
        resumeState = STATUS_RUNNING;
        previousState = runState;
    } else if (runState >= STATUS_RUNNING && runState <= STATUS_WAITING) {
        resumeState = runState;
        previousState = previousRunState;
    } else {
        resumeState = previousState = previousRunState;
    }
    CFieldWriter writer(serializer);
    visitFields(writer, resumeState, previousState);
}

void CTolvane::CCaret::load(CSerializer& serializer) {
    CFieldReader reader(serializer);
    visitFields(reader, runState, previousRunState);
}

} // namespace tolvane
