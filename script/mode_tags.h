// The modes module: the automode, skip, alreadyread, hide, avoid and exec tags, and the modes they set, which
// the frame step, the dispatcher and a load reach through IModes.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "script/i_mode_events.h"

namespace tolvane {

class CTagRegistry;
class IGameControl;
class IModes;
class IRightClickMenu;
class ITagContext;
struct SEngineServices;

// What the module asks of the engine beyond what a tag's context and IGameControl offer.
struct SModeHooks {
    // "exec command=fullscreen": full screen on or off, as Alt+Enter does.
    std::function<void()> toggleFullscreen;
    // Automode has ended: the advance it timed at a click wait is dropped unless a tag's own wait holds it.
    std::function<void()> dropAutoModeWait;
    // A mode has changed: the engine runs its event record, or keeps it until the handler of another mode
    // event has returned.
    std::function<void(IModeEvents::EModeEvent)> runModeEvent;
};

// Adds the tags to registry (replacing earlier bindings of the names). The module switches modes outside tags
// too (keys, a load), so it keeps engine and control (its debug log), which must outlive it; events fires the
// modes' events, menu takes the exec tag's right-click request; scriptEncoding splits the tags' comma lists.
std::shared_ptr<IModes> addModeTags(CTagRegistry& registry, ITagContext& engine, IGameControl& control,
                                    const SEngineServices& services, std::shared_ptr<IModeEvents> events,
                                    std::shared_ptr<IRightClickMenu> menu, int scriptEncoding,
                                    SModeHooks hooks);

} // namespace tolvane
