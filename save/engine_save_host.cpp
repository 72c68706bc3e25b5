/*
 * Adapts a CTolvane engine to the save data's host interface. Nearly every method forwards to the
 * attached engine, its variables, tag registry or message text; Lua handlers and the default key
 * configuration go through the lua and input objects given at construction. attach must run before
 * any engine-backed method, since those methods use engine directly and it starts null.
 */
#include "save/engine_save_host.h"

#include "script/caret.h"
#include "script/engine_state_record.h"
#include "script/i_engine_input.h"
#include "script/i_lua_host.h"
#include "script/i_message_text.h"
#include "script/i_modes.h"
#include "script/tolvane.h"
#include "script/tolvane_variables.h"

namespace tolvane {

namespace {

// Only kOnSave maps to the Lua host's save slot; every other value falls to kOnLoad.
ILuaHost::EHandler hostSlot(ISaveDataHost::ELuaHandler handler) {
    return handler == ISaveDataHost::kOnSave ? ILuaHost::kOnSave : ILuaHost::kOnLoad;
}

} // namespace

CEngineSaveHost::CEngineSaveHost(std::shared_ptr<ILuaHost> lua, std::shared_ptr<IEngineInput> input,
                                 std::shared_ptr<CPackContext> packs)
    : lua(std::move(lua)), input(std::move(input)), packs(std::move(packs)) {}

CTolvaneVariables& CEngineSaveHost::getVariables() {
    return engine->getVariables();
}

std::map<std::string, CReadMarks>& CEngineSaveHost::getReadMarks() {
    return engine->getReadMarks();
}

std::string CEngineSaveHost::getLuaHandler(ELuaHandler handler) {
    return lua ? lua->getHandler(hostSlot(handler)) : std::string();
}

void CEngineSaveHost::clearLuaHandler(ELuaHandler handler) {
    if (lua) lua->setHandler(hostSlot(handler), "");
}

// Returns true on failure, as the interface asks. With no Lua host that is a failure with its own
// text. A false from callHandler is passed on as success, with error left as it was; otherwise
// error takes the host's result text.
bool CEngineSaveHost::callLuaHandler(ELuaHandler handler, const std::map<std::string, std::string>& params,
                                     std::string& error) {
    if (!lua) {
        error = "no Lua host";
        return true;
    }
    if (!lua->callHandler(hostSlot(handler), params)) return false;
    error = lua->getResultText();
    return true;
}

void CEngineSaveHost::captureState(CEngineStateRecord& record) {
    engine->captureState(record);
}

std::unique_ptr<ISerializable> CEngineSaveHost::makeKeyConfig() {
    return input ? input->makeDefaultKeyConfig() : nullptr;
}

std::shared_ptr<ISavedField> CEngineSaveHost::makeSavedField(uint32_t tag) {
    return engine->makeSavedField(tag);
}

// The first step of restoreEngineState: the engine boots again with true, before the saved fields
// are applied.
void CEngineSaveHost::resetEngine() {
    engine->boot(true);
}

void CEngineSaveHost::applyFields(CEngineStateRecord& record) {
    engine->applyState(record);
}

std::vector<CTolvane::CCaret*> CEngineSaveHost::carets() {
    return engine->savedCarets();
}

const std::deque<CScriptBlock>* CEngineSaveHost::loadScriptBlocks(const std::string& file) {
    if (file.empty()) return nullptr;
    std::string name = file;
    // Loads only when the blocks are not cached. A true from loadScript is taken as failure and
    // gives null; otherwise the cache is searched again, so a load that adds nothing also gives
    // null.
    if (!engine->findBlocks(name) && engine->loadScript(name)) return nullptr;
    return engine->findBlocks(name);
}

void CEngineSaveHost::logMessage(int level, const std::string& line) {
    // The line goes through "%s" so that any percent sign in it is printed, not read as a
    // conversion.
    engine->logMessage(level, "%s", line.c_str());
}

std::string CEngineSaveHost::fromUtf8(const std::string& text) {
    return engine->utf8ToScriptEncoding(text);
}

void CEngineSaveHost::holdRunState() {
    engine->holdRunState();
}

void CEngineSaveHost::restoreBeforeReplay() {
    engine->restoreBeforeReplay();
}

void CEngineSaveHost::restoreRunState() {
    engine->restoreRunState();
}

void CEngineSaveHost::switchModesOff() {
    IModes& modes = engine->getModes();
    modes.setAutoMode(false, false);
    modes.setCommandSkip(false, false);
    modes.setControlSkip(false);
}

void CEngineSaveHost::showRestoredScreen(const CScriptBlock& shownWith) {
    engine->showRestoredScreen(shownWith);
}

void CEngineSaveHost::makeMessageLayerCurrent(const std::string& name, bool layered) {
    // With no message text on the stage, these message-layer calls do nothing, and pageHiddenBy
    // gives no answer.
    if (IMessageText* text = engine->getMessageText()) text->selectMessageLayer(name, layered);
}

std::string CEngineSaveHost::getCurrentMessageLayer() {
    // The stage's, which the saved record chose: the variable is a system one, which no save holds.
    if (IMessageText* text = engine->getMessageText()) return text->getCurrentMessageLayer();
    return engine->getVariables().getString("s.current_message_layer");
}

void CEngineSaveHost::setCurrentMessageLayer(const std::string& name) {
    // Sets only the system variable; the stage's current layer is changed by
    // makeMessageLayerCurrent, which restoreEngineState calls just before this.
    engine->getVariables().setString("s.current_message_layer", name);
}

void CEngineSaveHost::showRestoredPage(bool hidden) {
    if (IMessageText* text = engine->getMessageText()) text->showRestoredPage(hidden);
}

std::optional<bool> CEngineSaveHost::pageHiddenBy(const std::string& tagName) {
    if (IMessageText* text = engine->getMessageText()) return text->pageHiddenBy(tagName);
    return std::nullopt;
}

void CEngineSaveHost::hideClickWaitGlyphs() {
    if (IMessageText* text = engine->getMessageText()) text->hideRestoredGlyphs();
}

bool CEngineSaveHost::mayReplay(ERecordKind kind, const std::string& tagName) {
    // Both questions go to the engine's tag registry, which holds what each tag declared when it
    // was registered.
    return engine->getTagRegistry().mayReplay(kind, tagName);
}

bool CEngineSaveHost::makesLayer(const std::string& tagName) {
    return engine->getTagRegistry().makesLayer(tagName);
}

void CEngineSaveHost::dispatchReplay(const CScriptBlock& block) {
    engine->dispatchTag(block, CTolvane::EDispatch::kReplay);
}

} // namespace tolvane
