// The engine's half of the saved state: its fields (and those of the modules it owns) written into a state
// record, put back after the reset a load starts with, and the run state held while the recorded tags are
// replayed.
#include "script/tolvane.h"

#include "script/caret.h"
#include "script/engine_state_record.h"
#include "script/i_backlog.h"
#include "script/i_engine_input.h"
#include "script/i_engine_sound.h"
#include "script/i_engine_stage.h"
#include "script/i_engine_window.h"
#include "script/i_lua_host.h"
#include "script/i_message_text.h"
#include "script/i_mode_events.h"
#include "script/i_modes.h"
#include "script/i_right_click_menu.h"
#include "script/i_screen_transition.h"
#include "script/i_system_module.h"
#include "script/tolvane_variables.h"

namespace tolvane {

namespace {

// Copies one serializable object into another through the serializer, the one copy every saved object has.
void copyBySerializing(ISerializable& from, ISerializable& to) {
    CSerializer writer;
    from.save(writer);
    CSerializer reader;
    reader.beginRead(writer.finish());
    to.load(reader);
}

} // namespace

void CTolvane::captureState(CEngineStateRecord& record) {
    // The stored block lets a load find the position again in an edited script; a script that left the
    // cache since gives no block, and its caret is then never repaired. The current caret gets its block
    // here too: the interpreter does not keep one as it runs, and without it the position a game is saved
    // at could never be repaired.
    for (CCaret* frame : savedCarets()) {
        const ScriptBlockList* blocks = findBlocks(frame->file);
        if (blocks && frame->index >= 0 && static_cast<size_t>(frame->index) < blocks->size())
            frame->currentBlock = (*blocks)[static_cast<size_t>(frame->index)];
        else
            frame->currentBlock = CScriptBlock();
    }
    record.macroFiles = macroFiles;
    record.caret = *caret;
    record.callStack = callStack;
    record.debugMode = debugMode;
    record.debugLevel = debugLevel;

    for (int i = 0; i < ILuaHost::kHandlerCount; ++i)
        record.luaHandlers[i] =
            services.lua ? services.lua->getHandler(ILuaHost::EHandler(i)) : std::string();
    for (ISavedState* module : savedStateModules()) module->captureState(record);
    record.variables = variables;
    if (services.input) {
        if (ISerializable* keys = services.input->getKeyConfigObject())
            record.keyConfig = std::shared_ptr<ISerializable>(std::shared_ptr<void>(), keys);
    }
}

void CTolvane::applyState(CEngineStateRecord& record) {
    record.dropRefusedScriptNames([this](const std::string& name) { return refusesSavedScript(name); });
    putBack(macroFiles, record.macroFiles);
    putBack(*caret, record.caret);
    putBack(callStack, record.callStack);
    // The handlers they waited for are not in the restored game.
    waitingModeEvents.clear();
    unreadBlockLeft = SBlockPlace();
    putBack(debugMode, record.debugMode);
    putBack(debugLevel, record.debugLevel);

    // Restored, not set: a name from a save is called only while it leads to a function of the scripts.
    if (services.lua)
        for (int i = 0; i < ILuaHost::kHandlerCount; ++i)
            if (record.luaHandlers[i])
                services.lua->restoreHandler(ILuaHost::EHandler(i), *record.luaHandlers[i]);
    for (ISavedState* module : savedStateModules()) module->applyState(record);
    if (record.keyConfig && services.input) {
        services.input->resetKeyConfig();
        if (ISerializable* keys = services.input->getKeyConfigObject())
            copyBySerializing(*record.keyConfig, *keys);
    }
    if (record.variables && record.variables != variables) copyBySerializing(*record.variables, *variables);
}

std::vector<ISavedState*> CTolvane::savedStateModules() {
    std::vector<ISavedState*> modules = {modeEvents.get(), rightClickMenu.get(), modes.get(),
                                         systemModule.get()};
    if (services.sound) modules.push_back(services.sound.get());
    if (services.backlog) modules.push_back(services.backlog.get());
    if (services.messageText) modules.push_back(services.messageText.get());
    return modules;
}

std::shared_ptr<ISavedField> CTolvane::makeSavedField(uint32_t tag) {
    for (ISavedState* module : savedStateModules())
        if (std::shared_ptr<ISavedField> field = module->makeSavedField(tag)) return field;
    return nullptr;
}

void CTolvane::restoreBeforeReplay() {
    for (ISavedState* module : savedStateModules()) module->restoreBeforeReplay();
}

std::vector<CTolvane::CCaret*> CTolvane::savedCarets() {
    std::vector<CCaret*> carets;
    for (CCaret& frame : callStack) carets.push_back(&frame);
    carets.push_back(caret.get());
    return carets;
}

void CTolvane::showRestoredScreen(const CScriptBlock& shownWith) {
    // The restore began by emptying the screen; whatever became of the transition, the restored one is what
    // the player sees, never the empty one until the script's next flip.
    if (services.transition && services.transition->bringInBackPages(*this, shownWith)) return;
    if (services.stage) services.stage->endTransition();
}

void CTolvane::holdRunState() {
    if (caret->runState != STATUS_HALTED) caret->setRunState(STATUS_HALTED);
    if (services.input) services.input->setLongPressEnabled(false);
}

} // namespace tolvane
