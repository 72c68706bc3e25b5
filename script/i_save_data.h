// ISaveData: what the interpreter and the tags need of the save data: writing the slot, global and system
// files, reading a save file, in-memory snapshots of the engine state, and the tag records kept for the next
// save.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/memory.h"
#include "script/save_records.h"
#include "script/script_block.h"

#include <memory>

namespace tolvane {

class ISaveData {
public:
    virtual ~ISaveData() = default;
    // With a file name, writes that slot file; then the global and system files when forceGlobals is set or a
    // "g." variable changed. True when a file could not be written (the earlier file of that name stays).
    virtual bool save(bool withBacklog, bool forceGlobals, const std::string& file) = 0;
    // True on failure. On success with a slot file, the engine state is the saved one and its screen comes
    // in through the transition shownWith describes (the load tag's parameters), or at once (every restore
    // shows what it restored the one way, IEngineStateTarget::showRestoredScreen).
    virtual bool load(const std::string& file, bool saveGlobalsFirst, const CScriptBlock& shownWith) = 0;
    bool load(const std::string& file, bool saveGlobalsFirst) {
        return load(file, saveGlobalsFirst, CScriptBlock());
    }
    // Writes the whole engine state into memory and restores it from there, so that the screen is rebuilt and
    // shown as a load rebuilds it (the end of a debug skip).
    virtual void reloadState() = 0;
    // Drops every tag record kept for the next save and resets the kept block.
    virtual void clearRecords() = 0;

    // Layer path -> copies of the tags that rebuild that layer when a game is loaded, replayed in order.
    using TLayerRecords = std::map<std::string, std::vector<CScriptBlock>>;
    // Null when this save data keeps no layer records.
    virtual TLayerRecords* getLayerRecords() { return nullptr; }
    // Every tag record a load replays (text pages, layers, sounds); null when this save data keeps none.
    virtual SSaveRecords* getRecords() { return nullptr; }

    // The engine state as bytes in memory (no file, no container), and back; the restore is a load's. Null,
    // and true (failure), when this save data makes no snapshots.
    virtual std::shared_ptr<CMemory> saveToMemory() { return nullptr; }
    virtual bool loadFromMemory(const std::shared_ptr<CMemory>&) { return true; }
};

} // namespace tolvane
