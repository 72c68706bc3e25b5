/*
 * Runs CStage's screen transitions. A crossfade eases the transition layer's alpha from 0 to 1. A
 * rule wipe eases wipeStep from -vague to 255 + vague, checked against a screen-size grayscale
 * rule surface. Each start first stops the transition still running, then registers its tween in
 * the stage's registry under transitionTweenId, which isTransitionRunning looks up.
 */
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

} // namespace

// A stopped tween applies no value and runs no completion, so the layer's alpha, mask and
// threshold are put back here by hand.
void CStage::stopPreviousTransition() {
    ITween* previous = tweens->findTween(transitionTweenId);
    if (!previous) return;
    previous->stop();
    transitionLayer->setAlpha(1.0f);
    transitionLayer->setMaskSurface(nullptr);
    transitionLayer->setMaskThreshold(-1, 0);
}

ERuleResult CStage::installRuleSurface(const std::shared_ptr<ISurface>& rule) {
    if (!rule || rule->getWidth() <= 0 || rule->getHeight() <= 0) return kRuleUnreadable;
    if (rule->getFormat() != kSurfaceFormatGray) return kRuleNotGray;
    // A rule of exactly screen size is kept as it stands; any other size is tiled into a
    // screen-size gray surface.
    if (rule->getWidth() == screenWidth && rule->getHeight() == screenHeight) {
        ruleSurface = rule;
        return kRuleInstalled;
    }
    // The stage starts with an empty rule surface; tiling into it would leave a zero-size mask.
    std::shared_ptr<ISurface>& target = ruleSurface;
    // The surface held is reused only if it is a different, screen-size gray surface; tiling the
    // rule into itself would read what it overwrites.
    if (!target || target == rule || target->getWidth() != screenWidth ||
        target->getHeight() != screenHeight || target->getFormat() != kSurfaceFormatGray) {
        target = renderer ? renderer->createSurface() : makeSurface();
        // A nonzero result of create is taken as failure, as with loadFile.
        if (!target || target->create(screenWidth, screenHeight, kSurfaceFormatGray, kSurfaceFlagNone))
            return kRuleUnreadable;
    }
    tileCopy(*target, *rule);
    return kRuleInstalled;
}

ERuleResult CStage::loadRuleSurface(const std::string& name) {
    if (!imageLoaders) return kRuleUnreadable;
    std::shared_ptr<ISurface> rule = renderer ? renderer->createSurface() : makeSurface();
    if (!rule || imageLoaders->loadFile(rule, name)) return kRuleUnreadable;
    return installRuleSurface(rule);
}

int32_t CStage::startCrossfade(uint32_t duration, std::function<void()> onEnd) {
    stopPreviousTransition();
    transitionMode = kTransitionCrossfade;
    std::shared_ptr<ILayer> layer = transitionLayer;
    auto* tween =
        new TTween<float>([layer](float alpha) { layer->setAlpha(alpha); }, 0.0f, 1.0f, duration, 0);
    tween->setCompletion(std::move(onEnd));
    layer->setAlpha(0.0f);
    transitionTweenId = tweens->registerTween(tween);
    return transitionTweenId;
}

int32_t CStage::startRuleWipe(uint32_t duration, int32_t vague, std::function<void()> onEnd) {
    stopPreviousTransition();
    // Example: vague 100 makes the tween run -100 to 355 over duration; vague -5 becomes 0, giving
    // 0 to 255.
    vague = vague < 0 ? 0 : (vague > kMaxVague ? kMaxVague : vague);
    transitionMode = kTransitionRule;
    wipeVague = vague;
    // Set before the first update, so a draw in between sees the starting step.
    wipeStep = -vague;
    // The tween lives in this stage's registry, which goes with the stage.
    auto* tween = new TTween<int>([this](int step) { wipeStep = step; }, -vague, 255 + vague, duration, 0);
    tween->setCompletion(std::move(onEnd));
    transitionTweenId = tweens->registerTween(tween);
    return transitionTweenId;
}

bool CStage::isTransitionRunning() {
    return tweens->findTween(transitionTweenId) != nullptr;
}

ERuleResult CStage::startTransition(const STransitionRequest& request, std::function<void()> onEnd) {
    // Type 1 is the crossfade; any other type is a rule wipe. If its rule image fails to load,
    // nothing starts, onEnd is not run and a running transition goes on.
    if (request.type == 1) {
        startCrossfade(request.duration, std::move(onEnd));
        return kRuleInstalled;
    }
    const ERuleResult rule = loadRuleSurface(request.rule);
    if (rule != kRuleInstalled) return rule;
    startRuleWipe(request.duration, request.vague, std::move(onEnd));
    return kRuleInstalled;
}

void CStage::completeTransition() {
    transitionTweenId = 0;
    // A flip while the transition ran has shown the back pages already; flipping again would hide them.
    if (transitionMode != kTransitionNone) endTransition();
}

} // namespace tolvane
