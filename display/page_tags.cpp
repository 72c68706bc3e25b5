// The page tags: show what scripts prepared on the back pages, at once (flip) or through a crossfade or a
// rule wipe (trans).
#include "display/display_tags.h"
#include "display/i_layer_stage.h"
#include "platform/clock.h"
#include "script/i_engine_stage.h"
#include "script/i_screen_transition.h"
#include "script/tag_context.h"
#include "script/tag_parameters.h"
#include "script/tag_registry.h"

namespace tolvane {
namespace {

class CPageTags : public IScreenTransition {
public:
    CPageTags(std::shared_ptr<ILayerStage> stage, std::shared_ptr<IEngineStage> pages)
        : stage(std::move(stage)), pages(std::move(pages)) {}

    bool tagFlip(ITagContext& context, CScriptBlock&, bool) {
        if (!context.isDebugSkipping()) pages->endTransition();
        return false;
    }

    bool tagTrans(ITagContext& context, CScriptBlock& block, bool) { return startTransition(context, block); }

    bool bringInBackPages(ITagContext& context, const CScriptBlock& block) override {
        const std::string& type = block.getParameter("type");
        if (context.isDebugSkipping() || (type != "1" && type != "2")) return false;
        return !startTransition(context, block);
    }

private:
    // True when a rule could not be used (logged); every other outcome, the types that start nothing
    // included, is false.
    bool startTransition(ITagContext& context, const CScriptBlock& block) {
        if (context.isDebugSkipping()) return false;
        const std::string& type = block.getParameter("type");
        if (type == "0") {
            pages->endTransition();
            context.setRunState(ITagContext::STATUS_WAITING);
            // The script goes on in the next frame; 0 would mean "no wait" and hold it for ever.
            const uint32_t now = tickMs();
            context.setWaitUntil(now != 0 ? now : 1);
            return false;
        }
        if (type != "1" && type != "2") return false;

        ILayerStage::STransitionRequest request;
        request.type = type == "1" ? 1 : 2;
        request.duration = durationParameter(block, "time");
        request.vague = intParameter(block, "vague");
        request.rule = block.getParameter("rule");
        const std::string& input = block.getParameter("input");
        ITagContext::STATUS state = ITagContext::STATUS_TRANSITION;
        if (block.hasParameter("input") && input == "0") state = ITagContext::STATUS_WAITING;
        if (block.hasParameter("input") && input == "2" && !context.isSkipping())
            state = ITagContext::STATUS_WAITING;
        // A transition replacing one that still runs takes over its wait: the run state to return to stays
        // the one from before the first.
        const bool replacing = stage->isTransitionRunning();
        // The stage's tweens end with the engine, so the completion never outlives the context. A skippable
        // transition holds events until it ends (nothing runs over it), and its end restores the state. One
        // the player may not skip lets handlers run over its wait, so the wait holds on to the tween's life
        // instead: its end, its replacement by another transition that stops it, a reset; the caret it holds
        // resumes, not the handler's.
        ILayerStage* target = stage.get();
        const auto wait = std::make_shared<std::shared_ptr<void>>(
            state == ITagContext::STATUS_WAITING ? makeWaitToken() : nullptr);
        switch (stage->startTransition(request, [&context, target, wait] {
            target->completeTransition();
            if (*wait)
                wait->reset();
            else
                context.restoreRunState();
        })) {
        case kRuleUnreadable:
            context.logBlockText(1, block, "エクスターナルトランジション用のルール画像が読み込めません。");
            return true;
        case kRuleNotGray:
            context.logBlockText(
                1, block,
                "エクスターナルトランジション用のルール画像のフォーマットがグレースケールではありません。");
            return true;
        case kRuleInstalled:
            break;
        }

        const ITagContext::STATUS before = context.getPreviousRunState();
        if (*wait)
            context.waitForTransition(*wait);
        else
            context.setRunState(state);
        if (replacing && context.getRunState() == state) context.setPreviousRunState(before);
        return false;
    }

    std::shared_ptr<ILayerStage> stage;
    std::shared_ptr<IEngineStage> pages; // the flip of the back pages to the front, as the frame step does it
};

} // namespace

void registerPageTags(CTagRegistry& registry, std::shared_ptr<ILayerStage> stage,
                      std::shared_ptr<IEngineStage> pages) {
    using T = CPageTags;
    static const CTagRegistry::SMemberEntry<T> kTable[] = {
        {"flip", "", &T::tagFlip, ETagRecord::kNone},
        {"trans", "input rule time type vague", &T::tagTrans, ETagRecord::kNone},
    };
    registry.addTable(std::make_shared<T>(std::move(stage), std::move(pages)), kTable);
}

std::shared_ptr<IScreenTransition> makePageTransition(std::shared_ptr<ILayerStage> stage,
                                                      std::shared_ptr<IEngineStage> pages) {
    return std::make_shared<CPageTags>(std::move(stage), std::move(pages));
}

} // namespace tolvane
