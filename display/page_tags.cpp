// The page tag: shows what scripts prepared on the back pages.
#include "display/stage.h"
#include "script/tolvane.h"

namespace tolvane {

void CTolvane::tagFlip(CScriptBlock&, bool) {
    CStage* stage = getStage();
    if (!stage || debugSkipTarget != 0) return;
    stage->endTransition();
}

} // namespace tolvane
