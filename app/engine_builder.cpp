#include "app/engine_builder.h"

#include "app/ime_tags.h"
#include "core/char_code.h"
#include "core/dynamic_variables.h"
#include "core/pack_context.h"
#include "display/display_tags.h"
#include "lua/emote_lua_binding.h"
#include "lua/lua_host.h"
#include "net/debug_server.h"
#include "net/net_tags.h"
#include "text/backlog_tags.h"
#include "text/font_cache.h"
#include "text/text_tags.h"
#include "video/video_tags.h"

namespace tolvane {

bool softwareRenderForced() {
    CDynamicVariables* store = CDynamicVariables::getInstance();
    // "/fsr" on the command line (any value, even none) or the ini setting forces the software renderer.
    CDynamicVariables::StringMap arguments;
    return (!store->get("ApplicationArguments", arguments) && arguments.count("fsr") != 0) ||
           store->getBool("ini.ForceSoftwareRender");
}

SStageSettings readStageSettings() {
    CDynamicVariables* store = CDynamicVariables::getInstance();
    SStageSettings settings;
    settings.forceSoftware = softwareRenderForced();
    settings.width = store->getInt("ini.Width");
    settings.height = store->getInt("ini.Height");
    settings.sideCut = store->getBool("ini.SideCut");
    settings.sidePicture = store->getString("ini.SidePicture");
    settings.surfaceCacheSize = store->getInt("ini.SurfaceCacheSize");
    settings.powerSaving = store->getInt("ini.PowerSaving");
    return settings;
}

SStandardModules addStandardTagModules(SEngineServices& services, const std::shared_ptr<ILayerStage>& stage) {
    SStandardModules modules;
    // The engine takes this context when it has none of its own, so the modules read through the same packs.
    if (!services.packs) services.packs = std::make_shared<CPackContext>();
    SHttpTagModule http = makeHttpTagModule(services.packs);
    services.http = http.request;
    services.tagModules.push_back(http.registration);
    services.tagModules.push_back(makeUnisonTagModule(services.packs));
    if (!stage) return modules;
    services.layerEvents = stage;
    services.transition = makePageTransition(stage);
    STextTagModule text = makeTextTagModule(stage, services.packs, addBacklogModule(services, stage));
    services.messageText = text.messageText;
    services.restoreFontCache = text.restoreFontCache;
    modules.fontCache = text.fontCache;
    services.tagModules.push_back(text.registration);
    for (auto registerModule :
         {registerLayerTags, registerLayerPropertyTags, registerLayerEventTags, registerLayerEditTags,
          registerAnimeTags, registerPageTags, registerScreenshotTags, registerTweenTags, registerSliderTags,
          registerImeTags, registerVideoTags})
        services.tagModules.push_back(
            [registerModule, stage](CTagRegistry& registry) { registerModule(registry, stage); });
    return modules;
}

void addLuaHost(SEngineServices& services, std::shared_ptr<CStage> stage) {
    std::shared_ptr<CLua> lua = makeLuaHost();
    if (stage) installEmoteBinding(*lua, std::move(stage));
    services.lua = lua;
}

void addDebugServer(SEngineServices& services, const std::shared_ptr<CStage>& stage,
                    const SStandardModules& modules) {
    SDebugInspection inspection;
    inspection.lua = services.lua;
    inspection.packs = services.packs;
    if (stage) inspection.surfaces = stage->getSurfaceManager();
    if (const std::shared_ptr<CFontCache> fonts = modules.fontCache) {
        inspection.atlasBytes = [fonts] { return fonts->atlasPageBytes; };
        inspection.saveFontCache = [fonts](const std::string& folder) {
            return fonts->saveFontCache(folder, CharCodeKind);
        };
    }
    addDebugServices(services, std::move(inspection));
}

} // namespace tolvane
