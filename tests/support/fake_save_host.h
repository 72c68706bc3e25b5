// A stand-in for the engine under the save data: a real variable store and read marks, Lua handlers that
// tests make fail, a log, and an engine state of one text that records how it was written and read.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/serializer.h"
#include "save/i_save_data_host.h"
#include "script/tolvane_variables.h"

namespace tolvane {

class CFakeSaveHost : public ISaveDataHost {
public:
    CTolvaneVariables variables;
    std::map<std::string, std::set<int>> readMarks;
    std::string handlers[2];
    std::set<std::string> failingFunctions;
    std::vector<std::string> events; // "call NAME file=FILE", "write", "read VERSION"
    std::vector<std::string> log;
    // The engine state: written under tag 1; a record without it is refused, leaving the state alone.
    std::string state;
    bool lastWriteWithBacklog = false;

    CTolvaneVariables& getVariables() override { return variables; }
    std::map<std::string, std::set<int>>& getReadMarks() override { return readMarks; }
    std::string getLuaHandler(ELuaHandler handler) override { return handlers[handler]; }
    void clearLuaHandler(ELuaHandler handler) override { handlers[handler].clear(); }
    bool callLua(const std::string& function, const std::map<std::string, std::string>& params,
                 std::string& error) override {
        auto file = params.find("file");
        events.push_back("call " + function + " file=" + (file == params.end() ? "" : file->second));
        if (!failingFunctions.count(function)) return false;
        error = "attempt to call a nil value";
        return true;
    }
    void logMessage(int level, const std::string& line) override {
        log.push_back(std::to_string(level) + " " + line);
    }
    void writeState(CSerializer& serializer, bool withBacklog) override {
        events.push_back("write");
        lastWriteWithBacklog = withBacklog;
        serializer.writeString(state, 1);
    }
    bool readState(CSerializer& serializer, int fileVersion, std::string& message) override {
        events.push_back("read " + std::to_string(fileVersion));
        if (serializer.seekField(1, false)) {
            message = "the record has no state";
            return true;
        }
        serializer.readString(state, 1);
        return false;
    }
};

} // namespace tolvane
