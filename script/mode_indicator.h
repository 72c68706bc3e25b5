// SIndicator: a layer that shows while a mode is on (automode, the backlog), set per message layer by the
// mode's tag; saved games hold them by message layer name.
#pragma once

#include <string>

namespace tolvane {

struct SIndicator {
    // False when the tag gave no layer: the path stays so that leaving the mode still hides it.
    bool enabled = false;
    std::string path;
};

} // namespace tolvane
