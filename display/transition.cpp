#include "display/transition.h"

#include "display/layer.h"
#include "display/stage.h"
#include "display/tween.h"
#include "display/tween_registry.h"
#include "graphics/blend.h"
#include "graphics/graphics_renderer.h"
#include "graphics/image_loaders.h"
#include "graphics/surface.h"

namespace tolvane {
namespace {

// Keeps 255 + vague far inside int32 whatever a script asks for; softer edges than this look the same.
constexpr int32_t kMaxVague = 65535;

// A transition stopped half way never reaches its end: its fade or its rule mask would stay on the layer
// and spoil the one replacing it (and every wipe after a stopped crossfade).
void stopPrevious(CStage& stage, int32_t transitionTweenId) {
    ITween* previous = findTween(transitionTweenId);
    if (!previous) return;
    previous->stop();
    stage.transitionLayer->setAlpha(1.0f);
    stage.transitionLayer->setMaskSurface(nullptr);
    stage.transitionLayer->setMaskThreshold(-1, 0);
}

} // namespace

ERuleResult installRuleSurface(CStage& stage, const std::shared_ptr<ISurface>& rule) {
    if (!rule || rule->getWidth() <= 0 || rule->getHeight() <= 0) return kRuleUnreadable;
    if (rule->getFormat() != kSurfaceFormatGray) return kRuleNotGray;
    if (rule->getWidth() == stage.screenWidth && rule->getHeight() == stage.screenHeight) {
        stage.ruleSurface = rule;
        return kRuleInstalled;
    }
    // The stage starts with an empty rule surface; tiling into it would leave a zero-size mask.
    std::shared_ptr<ISurface>& target = stage.ruleSurface;
    if (!target || target == rule || target->getWidth() != stage.screenWidth ||
        target->getHeight() != stage.screenHeight || target->getFormat() != kSurfaceFormatGray) {
        target = stage.renderer ? stage.renderer->createSurface() : makeSurface();
        if (!target ||
            target->create(stage.screenWidth, stage.screenHeight, kSurfaceFormatGray, kSurfaceFlagNone))
            return kRuleUnreadable;
    }
    tileCopy(*target, *rule);
    return kRuleInstalled;
}

ERuleResult loadRuleSurface(CStage& stage, const std::string& name) {
    if (!stage.imageLoaders) return kRuleUnreadable;
    std::shared_ptr<ISurface> rule = stage.renderer ? stage.renderer->createSurface() : makeSurface();
    if (!rule || stage.imageLoaders->loadFile(rule, name)) return kRuleUnreadable;
    return installRuleSurface(stage, rule);
}

int32_t startCrossfade(const std::shared_ptr<CStage>& stage, uint32_t duration, int32_t transitionTweenId,
                       std::function<void()> onEnd) {
    stopPrevious(*stage, transitionTweenId);
    stage->transitionMode = CStage::kTransitionCrossfade;
    std::shared_ptr<ILayer> layer = stage->transitionLayer;
    auto* tween =
        new TTween<float>([layer](float alpha) { layer->setAlpha(alpha); }, 0.0f, 1.0f, duration, 0);
    tween->setCompletion(std::move(onEnd));
    layer->setAlpha(0.0f);
    return registerTween(tween);
}

int32_t startRuleWipe(const std::shared_ptr<CStage>& stage, uint32_t duration, int32_t vague,
                      int32_t transitionTweenId, std::function<void()> onEnd) {
    stopPrevious(*stage, transitionTweenId);
    vague = vague < 0 ? 0 : (vague > kMaxVague ? kMaxVague : vague);
    stage->transitionMode = CStage::kTransitionRule;
    stage->wipeVague = vague;
    stage->wipeStep = -vague;
    std::weak_ptr<CStage> weak = stage;
    auto* tween = new TTween<int>(
        [weak](int step) {
            if (auto owner = weak.lock()) owner->setTransitionThreshold(step);
        },
        -vague, 255 + vague, duration, 0);
    tween->setCompletion(std::move(onEnd));
    return registerTween(tween);
}

} // namespace tolvane
