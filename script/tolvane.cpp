// Construction, destruction, boot and script loading of the engine object.
#include "script/tolvane.h"

#include <ctime>

#include "core/char_code.h"
#include "core/core_log.h"
#include "core/dynamic_variables.h"
#include "display/tween_queue.h"
#include "script/caret.h"
#include "script/i_debug_channel.h"
#include "script/i_engine_input.h"
#include "script/i_engine_stage.h"
#include "script/i_lua_host.h"
#include "script/i_save_data.h"
#include "script/i_sound_manager.h"
#include "script/script_loader.h"
#include "script/tolvane_variables.h"

namespace tolvane {

CTolvane::CTolvane(SEngineServices engineServices)
    : services(std::move(engineServices)), variables(std::make_shared<CTolvaneVariables>()),
      randomGenerator((uint32_t)std::time(nullptr)), scriptEncoding(CharCodeKind),
      scriptLoader(std::make_unique<CScriptLoader>()), caret(std::make_unique<CCaret>()) {
    registerTags();
    // Core services report damaged packs and the like through this hook; from now on they reach the log.
    setCoreLogHandler([this](const std::string& line) { logMessage(1, "%s", line.c_str()); });
    variables->addQuoteChar('\'');
    if (services.makeSoundManager) {
        musicManager = services.makeSoundManager();
        effectManager = services.makeSoundManager();
    }
    scriptLoader->setLogWriter(
        [this](int level, const std::string& line) { logMessage(level, "%s", line.c_str()); });
    if (services.lua) {
        scriptLoader->setLuaRunner([this](const std::string& chunk, std::string& error) {
            if (!services.lua->runString(chunk)) return false;
            error = services.lua->getResultText();
            return true;
        });
    }
}

CTolvane::~CTolvane() {
    // Tweens outlive the engine in the process-wide registry; their completions must not reach it now.
    lifetimeToken.reset();
    setCoreLogHandler(nullptr);
    scriptLoader->clear();
    if (debugChannel) debugChannel->send("EXIT", 5);
}

std::function<void()> CTolvane::whileAlive(std::function<void()> work) {
    std::weak_ptr<bool> alive = lifetimeToken;
    return [alive, work = std::move(work)] {
        if (alive.lock()) work();
    };
}

bool CTolvane::loadScript(std::string& name) {
    return scriptLoader->loadScript(name);
}

const ScriptBlockList* CTolvane::findBlocks(const std::string& file) const {
    return scriptLoader->getBlocks(file);
}

ISaveData::TLayerRecords* CTolvane::layerRecords(bool replay) {
    return replay || !services.saveData ? nullptr : services.saveData->getLayerRecords();
}

bool CTolvane::boot(bool reset) {
    std::string startScript = CDynamicVariables::getInstance()->getString("ini.Boot");

    hideClickWaitGlyph();
    setAutoMode(false, false);
    if (services.input) services.input->setLongPressEnabled(false);
    autoModeAllowed = false;
    setSkipAllowed(true);
    if (services.input) services.input->resetKeyConfig();
    deferredCalls.clear();

    macroFiles.assign(1, "macro.iet");
    alreadyReadRecording = true;
    *caret = CCaret(startScript, 0);

    callStack.clear();
    while (variables->innermostFrame()) variables->popLocalFrame();
    queuedEvents.clear();
    execRightClickRequest = execHideRequest = execBacklogRequest = false;
    rightClickAllowed = false;
    rightClickFile = "rclick.iet";
    rightClickMode = false;
    rightClickDepth = 0;
    autosaveMode = 0;
    debugSkipTarget = 0;

    debugMode = CDynamicVariables::getInstance()->getInt("ini.DebugMode");
    debugLevel = CDynamicVariables::getInstance()->getInt("ini.DebugLevel");

    stopAutoModeByClick = true;
    stopAutoModeAtStop = true;
    autoModeSyncList.clear();
    avoidFile.clear();

    if (services.stage) services.stage->finishTransitionTween();
    openTweenQueue.reset();
    tweensetLayerIds.clear();
    tweensetSync = false;

    pushDecideEvents.clear();
    pushRepeatEvents.clear();
    for (CScriptBlock* event : {&automodeInEvent, &automodeOutEvent, &commandSkipInEvent,
                                &commandSkipOutEvent, &controlSkipInEvent, &controlSkipOutEvent, &hideInEvent,
                                &hideOutEvent, &backlogInEvent, &backlogOutEvent, &dirChangeEvent})
        *event = CScriptBlock();
    musicChannel = previousMusicChannel = 0;
    effectSlots.clear();

    if (services.makeSoundManager) {
        musicManager = services.makeSoundManager();
        effectManager = services.makeSoundManager();
    }
    for (std::string& handler : luaHandlers) handler.clear();

    if (services.stage) services.stage->resetLayers();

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

    bool failed = loadScript(startScript);
    caret->file = startScript;
    return failed;
}

} // namespace tolvane
