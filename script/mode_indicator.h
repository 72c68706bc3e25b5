// SIndicator: a layer that shows while a mode is on (automode, the backlog), set per message layer by the
// mode's tag; saved games hold them by message layer name.
#pragma once

#include <string>

#include "script/script_block.h"

namespace tolvane {

struct SIndicator {
    // False when the tag gave no layer: the path stays so that leaving the mode still hides it.
    bool enabled = false;
    std::string path;
};

// The mode's tag sets the indicator: enabled with the path when "layer" is given, else disabled with its path
// kept.
inline void setIndicator(SIndicator& indicator, const CScriptBlock& block) {
    indicator.enabled = block.hasParameter("layer");
    if (indicator.enabled) indicator.path = block.getParameter("layer");
}

} // namespace tolvane
