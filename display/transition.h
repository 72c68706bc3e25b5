// How installing a transition's rule image went (the transitions themselves are CStage members in
// display/transition.cpp).
#pragma once

#include <cstdint>

namespace tolvane {

enum ERuleResult : int32_t {
    kRuleInstalled = 0,
    kRuleUnreadable = 1, // missing or not an image
    kRuleNotGray = 2,    // not an 8-bit grayscale image
};

} // namespace tolvane
