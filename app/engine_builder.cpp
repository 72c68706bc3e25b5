/*
 * Reads the stage's settings from the settings store and wires the standard subsystems into an
 * SEngineServices before the engine is built. addStandardTagModules fills in the pack context and
 * the HTTP and unison modules. With a stage it also adds the text, backlog and layer-family
 * modules, and it returns the glyph cache. addLuaHost sets the Lua host. addDebugServer reads the
 * Lua host and packs back out of services and the cache out of the returned modules, so it runs
 * after the other two.
 */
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
    // The arguments map is looked at only when get returns false; in every other case the result
    // rests on the ini setting alone.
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

SStandardModules addStandardTagModules(SEngineServices& services, const std::shared_ptr<IStage>& stage) {
    SStandardModules modules;
    // The engine takes this context when it has none of its own, so the modules read through the same packs.
    if (!services.packs) services.packs = std::make_shared<CPackContext>();
    // The HTTP module's request function is kept in services as well as its registration, so other
    // code can make requests through the same packs.
    SHttpTagModule http = makeHttpTagModule(services.packs);
    services.http = http.request;
    services.tagModules.push_back(http.registration);
    services.tagModules.push_back(makeUnisonTagModule(services.packs));
    // Without a stage only the HTTP and unison modules are added, and the returned fontCache stays
    // null.
    if (!stage) return modules;
    services.layerEvents = stage;
    services.transition = makePageTransition(stage, stage);
    const STextStage textStage = makeTextStage(stage);
    // addBacklogModule runs while this call's arguments are built, so the backlog module is added
    // to services before the text module's registration.
    STextTagModule text = makeTextTagModule(textStage, services.packs, addBacklogModule(services, textStage));
    services.messageText = text.messageText;
    services.restoreFontCache = text.restoreFontCache;
    modules.fontCache = text.fontCache;
    services.tagModules.push_back(text.registration);
    // The same stage is converted to each interface once, so the lambda captures only the seams
    // each register function takes; capturing by value keeps the stage alive as long as the
    // registration function is kept.
    const std::shared_ptr<ILayerStage> layers = stage;
    const std::shared_ptr<IEngineStage> engineStage = stage;
    const std::shared_ptr<IWidgetStage> widgets = stage;
    const std::shared_ptr<IMessageLayerStage> messages = stage;
    const TTextLayerFinder textLayers = text.textLayers;
    // Nothing is registered here: the families are added only when this function is later called
    // with a registry.
    services.tagModules.push_back([=](CTagRegistry& registry) {
        registerLayerTags(registry, layers);
        registerLayerPropertyTags(registry, layers);
        registerLayerEventTags(registry, layers);
        registerLayerEditTags(registry, layers);
        registerAnimeTags(registry, layers);
        registerPageTags(registry, layers, engineStage);
        registerScreenshotTags(registry, layers, engineStage);
        registerTweenTags(registry, layers);
        registerSliderTags(registry, widgets);
        registerImeTags(registry, widgets, engineStage, textLayers, messages);
        registerVideoTags(registry, layers);
    });
    return modules;
}

void addLuaHost(SEngineServices& services, std::shared_ptr<CStage> stage) {
    std::shared_ptr<CLua> lua = makeLuaHost();
    // The stage is moved into the binding only when it is non-null; without one, the Lua host is
    // still created and stored.
    if (stage) installEmoteBinding(*lua, std::move(stage));
    services.lua = lua;
}

void addDebugServer(SEngineServices& services, const std::shared_ptr<CStage>& stage,
                    const SStandardModules& modules) {
    SDebugInspection inspection;
    inspection.lua = services.lua;
    inspection.packs = services.packs;
    if (stage) inspection.surfaces = stage->getSurfaceManager();
    // The glyph-cache hooks are set only when the text module made a cache, that is, when a stage
    // was given. Each lambda holds the cache by shared pointer.
    if (const std::shared_ptr<CFontCache> fonts = modules.fontCache) {
        inspection.atlasBytes = [fonts] { return fonts->atlasPageBytes; };
        inspection.saveFontCache = [fonts](const std::string& folder) {
            return fonts->saveFontCache(folder, CharCodeKind);
        };
    }
    addDebugServices(services, std::move(inspection));
}

} // namespace tolvane
