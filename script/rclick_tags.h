// The rclick tag's module: the right-click menu's settings and state, which the frame step and the call stack
// reach through IRightClickMenu; the rclick tag registers here once it is built.
#pragma once

#include <memory>

namespace tolvane {

class IRightClickMenu;

std::shared_ptr<IRightClickMenu> makeRightClickTags();

} // namespace tolvane
