// Construction, destruction, boot and script loading of the engine object.
#include "script/tolvane.h"

#include <ctime>

#include "core/char_code.h"
#include "core/dynamic_variables.h"
#include "core/game_data_name.h"
#include "core/pack_context.h"
#include "core/tolvane_pack_file_factory.h"
#include "script/caret.h"
#include "script/debug_tags.h"
#include "script/engine_tags.h"
#include "script/event_tags.h"
#include "script/i_backlog.h"
#include "script/i_debug_channel.h"
#include "script/i_debug_module.h"
#include "script/i_engine_input.h"
#include "script/i_engine_sound.h"
#include "script/i_engine_stage.h"
#include "script/i_engine_window.h"
#include "script/i_lua_host.h"
#include "script/i_modes.h"
#include "script/i_save_data.h"
#include "script/i_sound_manager.h"
#include "script/i_system_module.h"
#include "script/ignored_tags.h"
#include "script/mode_tags.h"
#include "script/rclick_tags.h"
#include "script/script_loader.h"
#include "script/system_tags.h"
#include "script/tolvane_variables.h"

namespace tolvane {

namespace {

// Takes the services by value and fills in a fresh pack context when none was given. The
// constructor, the script loader's file factory and the destructor then use services.packs without
// a null check.
SEngineServices withPackContext(SEngineServices services) {
    if (!services.packs) services.packs = std::make_shared<CPackContext>();
    return services;
}

} // namespace

// The script loader's factory reads the member services, not the argument, so this relies on
// services being declared before scriptLoader. The random generator is seeded from the current
// time in seconds.
CTolvane::CTolvane(SEngineServices engineServices)
    : services(withPackContext(std::move(engineServices))), variables(std::make_shared<CTolvaneVariables>()),
      randomGenerator((uint32_t)std::time(nullptr)), scriptEncoding(CharCodeKind),
      scriptLoader(
          std::make_unique<CScriptLoader>(std::make_shared<CTolvanePackFileFactory>(services.packs))),
      caret(std::make_unique<CCaret>()) {
    // Later bindings replace earlier ones: the ignored list first, the modules that build subsystems last.
    registerIgnoredTags(tags);
    addFlowTags(tags, *this, services, scriptEncoding);
    addWaitTags(tags, *this, services, scriptEncoding);
    addVarTag(tags, *this, services, scriptEncoding);
    systemModule = addSystemTags(tags, *this, *this, services, scriptEncoding);
    // A debug maker is set only when the services supply its factory. Each maker captures this and
    // passes the engine to that factory.
    SDebugMakers debugMakers;
    if (services.makeDebugServer)
        debugMakers.server = [this](uint16_t port, const std::string& root) {
            return services.makeDebugServer(*this, port, root);
        };
    if (services.makeDebugChannel) debugMakers.channel = [this] { return services.makeDebugChannel(*this); };
    debugModule = addDebugTags(tags, *this, std::move(debugMakers));
    rightClickMenu = addRightClickTags(tags);
    modeEvents = addEventTags(tags, services.layerEvents);
    SModeHooks hooks;
    hooks.toggleFullscreen = [this] { setFullscreen(false); };
    // Clears the timed wait only when the caret is not already in a wait.
    hooks.dropAutoModeWait = [this] {
        if (!caret->isWaiting()) caret->waitUntil = 0;
    };
    hooks.runModeEvent = [this](IModeEvents::EModeEvent event) { runModeEvent(event); };
    modes = addModeTags(tags, *this, *this, services, modeEvents, rightClickMenu, scriptEncoding,
                        std::move(hooks));
    // Outside modules bind last, so their rows replace any built-in binding of the same name;
    // empty entries are skipped.
    for (const TTagModule& module : services.tagModules)
        if (module) module(tags);
    // Core services report damaged packs and the like through the pack context's log; from now on they
    // reach this engine's log.
    services.packs->getLog().setHandler([this](const std::string& line) { logLine(1, line); });
    variables->addQuoteChar('\'');
    scriptLoader->setLogWriter([this](int level, const std::string& line) { logLine(level, line); });
    if (services.sound) services.sound->attachEngine(this);
    if (services.backlog) services.backlog->setVoicePlayer(services.sound);
    if (services.lua) {
        services.lua->attachEngine(this);
        // When runString returns false, the runner returns false and leaves error untouched.
        // Otherwise it copies the host's result text into error and returns true.
        scriptLoader->setLuaRunner([this](const std::string& chunk, std::string& error) {
            if (!services.lua->runString(chunk)) return false;
            error = services.lua->getResultText();
            return true;
        });
    }
}

CTolvane::~CTolvane() {
    // The stage may outlive the engine (its owner holds it too); completions that would call back here go.
    if (services.stage) services.stage->dropTweens();
    // The handler set in the constructor captures this, so it is cleared before the engine goes.
    // Lua and sound are detached last for the same reason.
    services.packs->getLog().setHandler(nullptr);
    scriptLoader->clear();
    debugModule->finish(debugMode);
    if (services.lua) services.lua->attachEngine(nullptr);
    if (services.sound) services.sound->attachEngine(nullptr);
}

void CTolvane::restartGame() {
    // boot(true) skips the save-data loads, the default volumes and initSystemVariables, and keeps
    // the global variables. The local ones are then cleared here.
    boot(true);
    variables->clearLocal();
}

void CTolvane::onPointerMoved() {
    systemModule->onPointerMoved(frameTick);
}

bool CTolvane::loadScript(std::string& name) {
    return scriptLoader->loadScript(name);
}

bool CTolvane::refusesSavedScript(const std::string& name) {
    // False, with nothing logged, for any name isRefusedGameDataName accepts.
    if (!isRefusedGameDataName(name)) return false;
    logMessage(1, "saved game names a script outside the game folder and its packs, not loaded: %s",
               name.c_str());
    return true;
}

const ScriptBlockList* CTolvane::findBlocks(const std::string& file) const {
    return scriptLoader->getBlocks(file);
}

const LabelMap* CTolvane::findLabels(const std::string& file) const {
    return scriptLoader->getLabels(file);
}

ISaveData::TLayerRecords* CTolvane::getLayerRecords(bool replay) {
    // Null while replaying or when there is no save data, so callers must check before writing.
    return replay || !services.saveData ? nullptr : services.saveData->getLayerRecords();
}

SSaveRecords* CTolvane::getSaveRecords(bool replay) {
    return replay || !services.saveData ? nullptr : services.saveData->getRecords();
}

// Returns loadScript's result for the boot script named by ini.Boot. Both boot and restart run the
// same reset of caret, stacks, queues, modes, sound, Lua handlers and layers.
bool CTolvane::boot(bool reset) {
    std::string startScript = CDynamicVariables::getInstance()->getString("ini.Boot");

    hideClickWaitGlyph();
    modes->reset();
    if (services.input) services.input->setLongPressEnabled(false);
    if (services.input) services.input->resetKeyConfig();
    deferredCalls.clear();

    macroFiles.assign(1, "macro.iet");
    *caret = CCaret(startScript, 0);

    callStack.clear();
    while (variables->innermostFrame()) variables->popLocalFrame();
    queuedEvents.clear();
    waitingModeEvents.clear();
    unreadBlockLeft = SBlockPlace();
    rightClickMenu->reset();
    debugSkipTarget = 0;
    askAgainBeforeDialog = CScriptBlock();
    blocksWithoutWait = 0;

    debugMode = CDynamicVariables::getInstance()->getInt("ini.DebugMode");
    debugLevel = CDynamicVariables::getInstance()->getInt("ini.DebugLevel");
    // A game set to debug mode 2 in its settings logs to the viewer from its first line, as after the tag.
    if (debugMode == 2 && debugModule) debugModule->openChannel();

    if (services.stage) services.stage->finishTransitionTween();
    tags.runBootResets();

    modeEvents->reset();
    if (services.sound) services.sound->reset();
    if (services.lua)
        for (int slot = 0; slot < ILuaHost::kHandlerCount; ++slot)
            services.lua->setHandler(ILuaHost::EHandler(slot), "");

    if (services.stage) services.stage->resetLayers();

    // Only the first boot sets the default volumes, and it does so before the loads so that saved
    // values replace them. initSystemVariables runs after the loads, so its values win over saved
    // ones and other platforms' variables carried in the files are erased.
    if (!reset) {
        variables->setInt("s.bgmvol", 1000);
        variables->setInt("s.sevol", 1000);
        variables->setInt("s.videovol", 1000);
        variables->setInt("s.automodewait", 1000);
        if (services.saveData) {
            services.saveData->load("saveg.dat", false);
            services.saveData->load("system.dat", false);
        }
        initSystemVariables();
    }
    updateSoundVariables();
    if (services.saveData) services.saveData->clearRecords();

    // loadScript takes the name by reference, so the caret gets the name as the loader leaves it.
    bool failed = loadScript(startScript);
    caret->file = startScript;
    return failed;
}

} // namespace tolvane
