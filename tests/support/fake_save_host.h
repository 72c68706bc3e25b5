// A stand-in for the engine under the save data: a real variable store and read marks, Lua handlers that
// tests make fail, a log, and an engine state of one text (kept as the caret's file) with a record of what
// a restore did.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/tolvane_key_config.h"
#include "core/serializer.h"
#include "save/i_save_data_host.h"
#include "script/engine_state_record.h"
#include "script/tolvane_variables.h"
#include "tests/support/fake_tag_facts.h"

namespace tolvane {

class CFakeSaveHost : public CFieldsOnlyTarget<ISaveDataHost> {
public:
    CTolvaneVariables variables;
    std::map<std::string, CReadMarks> readMarks;
    std::string handlers[2];
    std::set<std::string> failingFunctions;
    std::vector<std::string> events; // "call NAME file=FILE", "capture", "reset", "apply", "run [TAG]"
    std::vector<std::string> log;
    std::string state;          // saved and restored as the caret's file
    std::string saveLuaHandler; // the engine's "onSave" handler name as a restore leaves it

    // ISaveDataHost
    CTolvaneVariables& getVariables() override { return variables; }
    std::map<std::string, CReadMarks>& getReadMarks() override { return readMarks; }
    std::string getLuaHandler(ELuaHandler handler) override { return handlers[handler]; }
    void clearLuaHandler(ELuaHandler handler) override { handlers[handler].clear(); }
    bool callLuaHandler(ELuaHandler handler, const std::map<std::string, std::string>& params,
                        std::string& error) override {
        const std::string& function = handlers[handler];
        auto file = params.find("file");
        events.push_back("call " + function + " file=" + (file == params.end() ? "" : file->second));
        if (!failingFunctions.count(function)) return false;
        error = "attempt to call a nil value";
        return true;
    }
    void captureState(CEngineStateRecord& record) override {
        events.push_back("capture");
        record.caret.emplace(state, 0);
        record.callStack.emplace();
        record.variables = std::make_unique<CTolvaneVariables>();
        record.luaHandlers[ILuaHost::kOnSave] = handlers[kOnSave];
        record.moduleFields = moduleFields;
    }
    std::unique_ptr<ISerializable> makeKeyConfig() override { return std::make_unique<CTolvaneKeyConfig>(); }
    std::shared_ptr<ISavedField> makeSavedField(uint32_t tag) override {
        return makeField ? makeField(tag) : nullptr;
    }
    std::function<std::shared_ptr<ISavedField>(uint32_t)> makeField; // none unless a test sets one
    std::map<uint32_t, std::shared_ptr<ISavedField>> moduleFields;   // what a module would capture
    std::set<uint32_t> appliedFields;                                // the module fields the last load read

    // IEngineStateTarget
    void resetEngine() override { events.push_back("reset"); }
    void applyFields(CEngineStateRecord& record) override {
        events.push_back("apply");
        state = record.caret->file;
        appliedFields.clear();
        for (const auto& [tag, field] : record.moduleFields) appliedFields.insert(tag);
        saveLuaHandler = record.luaHandlers[ILuaHost::kOnSave].value_or("");
    }
    std::vector<CTolvane::CCaret*> carets() override { return {}; }
    const std::deque<CScriptBlock>* loadScriptBlocks(const std::string&) override { return nullptr; }
    void logMessage(int level, const std::string& line) override {
        log.push_back(std::to_string(level) + " " + line);
    }
    void dispatchReplay(const CScriptBlock& block) override { events.push_back("run " + block.toString()); }
};

} // namespace tolvane
