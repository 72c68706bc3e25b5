#include "script/caret.h"
#include "script/i_debug_module.h"
#include "script/i_engine_sound.h"
#include "script/i_engine_stage.h"
#include "script/i_lua_host.h"
#include "script/i_modes.h"
#include "script/i_system_module.h"
#include "script/tolvane.h"

namespace tolvane {

bool CTolvane::isIdle() {
    // A timed wait, running script, transition or video all move on with the clock.
    if (caret->runState != STATUS_CLICK_WAIT && caret->runState != STATUS_STOP) return false;
    if (caret->isWaiting() || caret->waitUntil != 0) return false;
    if (modes->isAutoModeOn() || modes->isCommandSkipOn() || modes->isControlSkipOn()) return false;
    if (!deferredCalls.empty()) return false;
    if (services.lua && !services.lua->getHandler(ILuaHost::kOnEnterFrame).empty()) return false;
    if (systemModule->isCursorTimerRunning()) return false;
    if (debugMode == 2 || debugModule->isActive()) return false;
    // The sound step follows fades and the ends of sounds every frame.
    if (services.sound) {
        if (services.sound->getMusicInfo().playing != 0) return false;
        for (const auto& effect : services.sound->getEffects())
            if (effect.second.playing != 0) return false;
    }
    return services.stage && services.stage->isStill();
}

} // namespace tolvane
