// Starting the stage's transitions: a crossfade to the back pages, or a wipe driven by a grayscale rule
// image, each run by a tween whose completion ends the transition.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tolvane {

class CStage;
class ISurface;

enum ERuleResult : int32_t {
    kRuleInstalled = 0,
    kRuleUnreadable = 1, // missing or not an image
    kRuleNotGray = 2,    // not an 8-bit grayscale image
};

// Makes rule the stage's rule surface: as it is when it has the screen's size, otherwise repeated from the
// top-left corner into a screen-sized grayscale surface.
ERuleResult installRuleSurface(CStage& stage, const std::shared_ptr<ISurface>& rule);

// Loads the rule image called name with the stage's loaders and installs it.
ERuleResult loadRuleSurface(CStage& stage, const std::string& name);

// Starts a crossfade of duration ms and returns its tween id. A transition still running under
// transitionTweenId is stopped first (its completion does not run), so the screen is flipped and the run
// state restored once, by onEnd of the new one. onEnd runs when the transition completes or is finished.
int32_t startCrossfade(const std::shared_ptr<CStage>& stage, uint32_t duration, int32_t transitionTweenId,
                       std::function<void()> onEnd);

// Starts a rule wipe (the rule surface must be installed) whose edge is vague steps soft; as above.
int32_t startRuleWipe(const std::shared_ptr<CStage>& stage, uint32_t duration, int32_t vague,
                      int32_t transitionTweenId, std::function<void()> onEnd);

} // namespace tolvane
