// The system tags' module (script/system_tags.cpp): the text-input dialog, the window title, the browser, key
// roles, the cursor, autosave, and saving, loading and resetting the game.
#pragma once

#include <memory>

namespace tolvane {

class CTagRegistry;
class IGameControl;
class ISystemModule;
class ITagContext;
struct SEngineServices;

// Adds the system tags to registry (replacing earlier bindings) over the engine's context, control and
// services; scriptEncoding is the character set of the scripts' texts.
std::shared_ptr<ISystemModule> addSystemTags(CTagRegistry& registry, ITagContext& context,
                                             IGameControl& control, const SEngineServices& services,
                                             int scriptEncoding);

} // namespace tolvane
