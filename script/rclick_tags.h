// The rclick tag's module: the right-click menu's settings and state, which the frame step and the call stack
// reach through IRightClickMenu.
#pragma once

#include <memory>

namespace tolvane {

class CTagRegistry;
class IRightClickMenu;

// Adds the rclick tag to registry (replacing an earlier binding) and returns the menu it sets.
std::shared_ptr<IRightClickMenu> addRightClickTags(CTagRegistry& registry);

} // namespace tolvane
