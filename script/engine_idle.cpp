#include "script/caret.h"
#include "script/i_debug_module.h"
#include "script/i_engine_input.h"
#include "script/i_engine_sound.h"
#include "script/i_engine_stage.h"
#include "script/i_lua_host.h"
#include "script/i_modes.h"
#include "script/i_sound_manager.h"
#include "script/i_system_module.h"
#include "script/tolvane.h"

#include <algorithm>

namespace tolvane {

uint32_t CTolvane::getIdleWaitMs() {
    // A timed wait, running script, transition or video all move on with the clock.
    if (caret->runState != STATUS_CLICK_WAIT && caret->runState != STATUS_STOP) return 0;
    if (caret->isWaiting() || caret->waitUntil != 0) return 0;
    if (modes->isAutoModeOn() || modes->isCommandSkipOn() || modes->isControlSkipOn()) return 0;
    if (!deferredCalls.empty()) return 0;
    if (services.lua && !services.lua->getHandler(ILuaHost::kOnEnterFrame).empty()) return 0;
    if (systemModule->isCursorTimerRunning()) return 0;
    if (debugMode == 2 || debugModule->isActive()) return 0;
    if (services.input && services.input->isAnyKeyActive()) return 0;
    if (!services.stage || !services.stage->isStill()) return 0;
    // Fades run in the stage's tweens; a playing sound only needs its end seen on time (its decoding runs on
    // a thread of its own), and a frame animation its next frame.
    const uint32_t sound = services.sound ? services.sound->getMsUntilUpdate() : ISoundManager::kNoUpdateDue;
    return std::min(sound, services.stage->getMsUntilNextFrame());
}

} // namespace tolvane
