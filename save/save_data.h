// CSaveData: the engine's save-data manager. Writes and reads the slot files, the global file "saveg.dat"
// and the system file "system.dat" in the save-file container, takes in-memory snapshots of the engine
// state, and runs the Lua handlers "onSave" and "onLoad".
#pragma once

#include "core/memory.h"
#include "save/i_save_data_host.h"
#include "script/i_save_data.h"
#include "script/save_records.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tolvane {

class CSerializer;

class CSaveData : public ISaveData {
public:
    static constexpr const char* kGlobalFileName = "saveg.dat";
    static constexpr const char* kSystemFileName = "system.dat";
    static constexpr const char* kAutosaveFileName = "autosave.dat";

    // Reads "ini.NoSave" from the settings store; the host outlives this object.
    explicit CSaveData(ISaveDataHost& host);

    // ISaveData
    bool save(bool withBacklog, bool forceGlobals, const std::string& name) override;
    using ISaveData::load;
    bool load(const std::string& name, bool saveGlobalsFirst, const CScriptBlock& shownWith) override;
    void reloadState() override;
    void clearRecords() override { records.clear(); }
    TLayerRecords* getLayerRecords() override { return &records.layerRecords; }
    SSaveRecords* getRecords() override { return &records; }

    // The engine-state record: the host's engine fields and the records kept here.
    void writeState(CSerializer& serializer, bool withBacklog);
    // Reads a record whole, refuses it (true, with the reason, the engine untouched) when it lacks its core
    // fields, then resets the engine and restores it, its screen shown as shownWith describes (see load).
    bool readState(CSerializer& serializer, int fileVersion, std::string& message,
                   const CScriptBlock& shownWith);

    // The part of load after the file is read: bytes are the whole file. True on failure (logged).
    bool loadBytes(const std::string& name, const uint8_t* data, size_t size,
                   const CScriptBlock& shownWith = CScriptBlock());
    // True, with the reason, when a save of that kind cannot be the file of that name: "saveg.dat" holds the
    // global data, "system.dat" the system data and every other name a slot. Loads and downloads refuse it.
    static bool isOtherKind(const std::string& name, uint8_t kind, std::string& message);
    // Wraps the finished serializer in the container and replaces the named file with it. True on failure.
    bool writeFile(CSerializer& serializer, uint8_t kind, const std::string& name);

    // The engine state as untagged serializer bytes with the backlog, no container and no compression.
    std::shared_ptr<CMemory> saveToMemory() override;
    // Restores a snapshot of saveToMemory. True on failure (logged), the engine left as it was.
    bool loadFromMemory(const std::shared_ptr<CMemory>& snapshot) override;

    // The "g." and "s." halves of the variable store and the already-read marks, as the global and system
    // files hold them: no more than a file may hold (what is left out is logged, under the file's name).
    void writeVariablesWithPrefix(CSerializer& serializer, uint32_t tag, const std::string& prefix,
                                  const std::string& name);
    void writeReadMarks(CSerializer& serializer, const std::string& name);

    // Version field of the last file loaded successfully; 0 before the first.
    int getLastFileVersion() const { return lastFileVersion; }
    bool isNoSave() const { return noSave; }

private:
    bool applyPayload(uint8_t kind, CSerializer& serializer, int version, const std::string& name,
                      const CScriptBlock& shownWith);
    void runLuaHandler(ISaveDataHost::ELuaHandler handler, const char* what, const std::string& name);
    void logFailure(const char* action, const std::string& name, const std::string& message);
    // Logs that the file named holds count variables, when that is more than were read.
    void logVariablesCut(const std::string& name, uint32_t count);

    ISaveDataHost& host;
    SSaveRecords records;
    bool noSave = false;
    int lastFileVersion = 0;
};

} // namespace tolvane
