// What the app builds the engine from: the stage's settings as the settings store holds them, and the one
// list of the tag modules the standard subsystems add to the engine.
#pragma once

#include <memory>

#include "display/stage.h"
#include "script/engine_services.h"

namespace tolvane {

class CFontCache;

// Whether the settings store forces the software renderer ("/fsr" on the command line or the ini setting).
bool softwareRenderForced();

// The stage's settings from the settings store (the ini file and the command line).
SStageSettings readStageSettings();

// What the standard modules own that another subsystem looks into.
struct SStandardModules {
    // The text module's glyph cache; null without a stage.
    std::shared_ptr<CFontCache> fontCache;
};

// Adds the standard subsystems' tag modules, bound to stage, to services. A new tag family's module is
// added here.
// Each module gets only the seams of stage it uses.
SStandardModules addStandardTagModules(SEngineServices& services, const std::shared_ptr<IStage>& stage);

// Gives services the Lua host, which the engine attaches to itself when it is built; its E-mote methods
// make their layers on stage.
void addLuaHost(SEngineServices& services, std::shared_ptr<CStage> stage = nullptr);

// Gives services the makers of the debug server and the debugger channel. The server's pages look into
// services' Lua host and packs (so add those first), the stage's surfaces and the modules' glyph cache.
void addDebugServer(SEngineServices& services, const std::shared_ptr<CStage>& stage,
                    const SStandardModules& modules);

} // namespace tolvane
