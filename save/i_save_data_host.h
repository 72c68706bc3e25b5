// ISaveDataHost: what the save data needs of the engine it saves: the variable store, the already-read
// marks, the Lua handlers "onSave" and "onLoad", the debug log, and the engine-state record of slot files.
#pragma once

#include <map>
#include <set>
#include <string>

namespace tolvane {

class CSerializer;
class CTolvaneVariables;

class ISaveDataHost {
public:
    enum ELuaHandler : int { kOnSave, kOnLoad };

    virtual ~ISaveDataHost() = default;

    virtual CTolvaneVariables& getVariables() = 0;
    // Script file -> indices of the blocks already read.
    virtual std::map<std::string, std::set<int>>& getReadMarks() = 0;

    // The handler's Lua function name, empty when none is set.
    virtual std::string getLuaHandler(ELuaHandler handler) = 0;
    virtual void clearLuaHandler(ELuaHandler handler) = 0;
    // Calls the Lua function with the engine object and a table of params. True on failure, with the Lua
    // error text in error.
    virtual bool callLua(const std::string& function, const std::map<std::string, std::string>& params,
                         std::string& error) = 0;
    virtual void logMessage(int level, const std::string& line) = 0;

    // The engine-state record of a slot file or an in-memory snapshot, written into the serializer's current
    // scope.
    virtual void writeState(CSerializer& serializer, bool withBacklog) = 0;
    // Restores the engine from a record. The record is checked whole first: true, with the reason in message
    // and the engine untouched, when it cannot be restored. fileVersion is the version of the file it came
    // from (the current one for snapshots).
    virtual bool readState(CSerializer& serializer, int fileVersion, std::string& message) = 0;
};

} // namespace tolvane
