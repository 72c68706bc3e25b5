// ISaveDataHost: what the save data needs of the engine it saves: the variable store, the already-read
// marks, the Lua handlers "onSave" and "onLoad", the debug log, the engine's fields for the state record, and
// (through IEngineStateTarget) everything a restore does to the engine.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "save/i_engine_state_target.h"
#include "script/read_marks.h"

namespace tolvane {

class CEngineStateRecord;
class CPackContext;
class CTolvaneVariables;
class ISavedField;
class ISerializable;

class ISaveDataHost : public IEngineStateTarget {
public:
    enum ELuaHandler : int { kOnSave, kOnLoad };

    virtual CTolvaneVariables& getVariables() = 0;
    // Script file -> indices of the blocks already read.
    virtual std::map<std::string, CReadMarks>& getReadMarks() = 0;

    // The handler's Lua function name, empty when none is set.
    virtual std::string getLuaHandler(ELuaHandler handler) = 0;
    virtual void clearLuaHandler(ELuaHandler handler) = 0;
    // Calls the handler's Lua function with the engine object and a table of params. True on failure, with
    // the Lua error text in error.
    virtual bool callLuaHandler(ELuaHandler handler, const std::map<std::string, std::string>& params,
                                std::string& error) = 0;

    // Fills every engine field of the record (not the tag records, which the save data keeps). The stored
    // block of each caret of the call stack is refreshed from the script cache first.
    virtual void captureState(CEngineStateRecord& record) = 0;
    // A key configuration with the default bindings, for a record to read the saved one into.
    virtual std::unique_ptr<ISerializable> makeKeyConfig() = 0;
    // An empty value of a record field a module writes itself (CEngineStateRecord::kModuleFieldTags), for a
    // record to read into; null when no module owns the tag.
    virtual std::shared_ptr<ISavedField> makeSavedField(uint32_t tag) = 0;
    // The game's packs, where a save file that is not in the save folder may come from; null for none.
    virtual std::shared_ptr<CPackContext> getPackContext() { return nullptr; }
};

} // namespace tolvane
