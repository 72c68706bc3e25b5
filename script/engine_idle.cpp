#include "script/caret.h"
#include "script/i_engine_sound.h"
#include "script/i_engine_stage.h"
#include "script/tolvane.h"

namespace tolvane {

bool CTolvane::isIdle() {
    // A timed wait, running script, transition or video all move on with the clock.
    if (caret->runState != STATUS_CLICK_WAIT && caret->runState != STATUS_STOP) return false;
    if (caret->isWaiting() || caret->waitUntil != 0) return false;
    if (autoModeOn || commandSkipOn || controlSkipOn) return false;
    if (!deferredCalls.empty() || !luaHandlers[kLuaOnEnterFrame].empty()) return false;
    if (cursorAutoHideDelay != 0 && lastPointerActivity != 0) return false;
    if (debugMode == 2 || debugChannel || debugServer) return false;
    // The sound step follows fades and the ends of sounds every frame.
    if (services.sound) {
        if (services.sound->getMusicInfo().playing != 0) return false;
        for (const auto& effect : services.sound->getEffects())
            if (effect.second.playing != 0) return false;
    }
    return services.stage && services.stage->isStill();
}

} // namespace tolvane
