// The page tags: show what scripts prepared on the back pages, at once (flip) or through a crossfade or a
// rule wipe (trans).
#include "display/stage.h"
#include "display/transition.h"
#include "display/tween_registry.h"
#include "platform/clock.h"
#include "script/caret.h"
#include "script/tag_parameters.h"
#include "script/tolvane.h"

namespace tolvane {

void CTolvane::tagFlip(CScriptBlock&, bool) {
    CStage* stage = getStage();
    if (!stage || debugSkipTarget != 0) return;
    stage->endTransition();
}

void CTolvane::tagTrans(CScriptBlock& block, bool) {
    std::shared_ptr<CStage> stage = std::dynamic_pointer_cast<CStage>(services.stage);
    if (!stage || debugSkipTarget != 0) return;
    const std::string& type = block.getParameter("type");
    if (type == "0") {
        stage->endTransition();
        setRunState(STATUS_WAITING);
        // The script goes on in the next frame; 0 would mean "no wait" and hold it for ever.
        const uint32_t now = tickMs();
        caret->waitUntil = now != 0 ? now : 1;
        return;
    }
    if (type != "1" && type != "2") return;

    const int time = intParameter(block, "time");
    const uint32_t duration = time < 0 ? 0u : uint32_t(time);
    // A transition replacing one that still runs takes over its wait: the run state to return to stays the
    // one from before the first.
    const bool replacing = findTween(stage->transitionTweenId) != nullptr;
    auto onEnd = whileAlive([this] { onTransitionEnd(); });
    if (type == "1") {
        stage->transitionTweenId = startCrossfade(stage, duration, stage->transitionTweenId, onEnd);
    } else {
        switch (loadRuleSurface(*stage, block.getParameter("rule"))) {
        case kRuleUnreadable:
            logBlockMessage(1, block, "エクスターナルトランジション用のルール画像が読み込めません。");
            return;
        case kRuleNotGray:
            logBlockMessage(
                1, block,
                "エクスターナルトランジション用のルール画像のフォーマットがグレースケールではありません。");
            return;
        case kRuleInstalled:
            break;
        }
        stage->transitionTweenId =
            startRuleWipe(stage, duration, intParameter(block, "vague"), stage->transitionTweenId, onEnd);
    }

    const std::string& input = block.getParameter("input");
    STATUS state = STATUS_TRANSITION;
    if (block.hasParameter("input") && input == "0") state = STATUS_WAITING;
    if (block.hasParameter("input") && input == "2" && !isSkipping()) state = STATUS_WAITING;
    const STATUS before = caret->previousRunState;
    setRunState(state);
    if (replacing && caret->runState == state) caret->previousRunState = before;
}

void CTolvane::onTransitionEnd() {
    if (CStage* stage = getStage()) {
        stage->transitionTweenId = 0;
        // A flip while the transition ran has shown the back pages already; flipping again would hide them.
        if (stage->transitionMode != CStage::kTransitionNone) stage->endTransition();
    }
    restoreRunState();
}

} // namespace tolvane
