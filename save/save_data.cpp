#include "save/save_data.h"

#include "save/engine_state_restore.h"
#include "script/engine_state_record.h"

#include "core/dynamic_variables.h"
#include "core/serializer.h"
#include "save/save_file_container.h"
#include "save/save_folder.h"
#include "script/tolvane_variables.h"

#include <unordered_map>
#include <vector>

namespace tolvane {

namespace {

enum : uint32_t { kFieldReadMarks = 1, kFieldGlobalVariables = 2, kFieldSystemVariables = 1 };

// Least bytes of one already-read entry: an empty file name and an empty index set.
constexpr uint32_t kReadMarkEntryMinBytes = 8;
constexpr uint32_t kIndexBytes = 4;

// Least bytes of one variable entry: an empty name and an empty value.
constexpr uint32_t kVariableEntryMinBytes = 8;

// Variables in one global or system file. Games keep hundreds, a few tens of thousands at most (flags of the
// pictures, endings and voices seen); each costs a few hundred bytes in the store, so a hostile file of
// millions (a sync server can deliver one) would cost seconds and most of a gigabyte at every start.
constexpr uint32_t kMaxSavedVariables = uint32_t(1) << 18;

// Scripts plus runs of already-read blocks (marks that neither touch nor overlap) in them all. A game of
// thousands of scripts with thousands of blocks each stays far below; each costs a map node, so a hostile
// file of millions of scattered marks or script names would cost seconds and hundreds of megabytes at every
// start.
constexpr size_t kMaxReadMarkRuns = size_t(1) << 20;
// Already-read marks in them all. A mark is a block that ran, and the longest games have some hundreds of
// thousands of blocks; every later save writes each mark back (about a second a million), so millions of
// contiguous marks, one run and cheap to hold, would still cost seconds at every save.
constexpr size_t kMaxReadMarks = size_t(1) << 20;

enum class EFieldRead { kRead, kMissing, kTooManyRuns, kTooManyMarks, kTooManyVariables };

// Reads the variable map under tag into values.
EFieldRead readVariableMap(CSerializer& serializer, uint32_t tag,
                           std::unordered_map<std::string, std::string>& values) {
    uint32_t count = 0;
    if (serializer.readCount(count, tag, kVariableEntryMinBytes)) return EFieldRead::kMissing;
    if (count > kMaxSavedVariables) return EFieldRead::kTooManyVariables;
    for (uint32_t i = 0; i < count; ++i) {
        std::string name;
        std::string value;
        serializer.readStringPair(name, value);
        values.emplace(std::move(name), std::move(value)); // a repeated name keeps its first value
    }
    return EFieldRead::kRead;
}

EFieldRead readReadMarks(CSerializer& serializer, std::map<std::string, CReadMarks>& marks) {
    uint32_t count = 0;
    if (serializer.readCount(count, kFieldReadMarks, kReadMarkEntryMinBytes)) return EFieldRead::kMissing;
    size_t runs = 0;
    size_t marked = 0;
    for (uint32_t i = 0; i < count; ++i) {
        std::string file;
        serializer.readString(file, 0);
        uint32_t indices = 0;
        serializer.readCount(indices, 0, kIndexBytes);
        CReadMarks& set = marks[file];
        runs -= set.getRunCount();
        marked -= set.size();
        for (uint32_t k = 0; k < indices; ++k) {
            int32_t index = 0;
            serializer.readInt(index, 0);
            set.insert(index);
            if (marks.size() + runs + set.getRunCount() > kMaxReadMarkRuns) return EFieldRead::kTooManyRuns;
            if (marked + set.size() > kMaxReadMarks) return EFieldRead::kTooManyMarks;
        }
        runs += set.getRunCount();
        marked += set.size();
        if (marks.size() + runs > kMaxReadMarkRuns) return EFieldRead::kTooManyRuns;
    }
    return EFieldRead::kRead;
}

// The log text of a field read that refuses the file.
std::string refusalText(EFieldRead read, const char* lacking) {
    switch (read) {
    case EFieldRead::kTooManyRuns:
        return "damaged: more than " + std::to_string(kMaxReadMarkRuns) +
               " scripts and separate runs of already-read marks, far beyond any game";
    case EFieldRead::kTooManyMarks:
        return "damaged: more than " + std::to_string(kMaxReadMarks) +
               " already-read marks, far beyond any game";
    case EFieldRead::kTooManyVariables:
        return "damaged: more than " + std::to_string(kMaxSavedVariables) + " variables, far beyond any game";
    default:
        return lacking;
    }
}

void assignVariables(CTolvaneVariables& variables,
                     const std::unordered_map<std::string, std::string>& values) {
    for (const auto& [name, value] : values) variables.setString(name, value);
}

} // namespace

CSaveData::CSaveData(ISaveDataHost& host) : host(host) {
    noSave = CDynamicVariables::getInstance()->getBool("ini.NoSave");
}

// Each failure is logged, the earlier file of that name stays, and the other files are still written.
bool CSaveData::save(bool withBacklog, bool forceGlobals, const std::string& name) {
    bool failed = false;
    if (!name.empty()) {
        runLuaHandler(ISaveDataHost::kOnSave, "onSave", name);
        CSerializer serializer;
        writeState(serializer, withBacklog);
        failed |= writeFile(serializer, kSaveFileSlot, name);
    }
    CTolvaneVariables& variables = host.getVariables();
    if (!forceGlobals && !variables.isGlobalsChanged()) return failed;

    CSerializer global;
    writeReadMarks(global);
    writeVariablesWithPrefix(global, kFieldGlobalVariables, "g.");
    const bool globalFailed = writeFile(global, kSaveFileGlobal, kGlobalFileName);
    // The changes stay pending while the file does not hold them, so the next save tries again.
    if (!globalFailed) variables.setGlobalsChanged(false);
    failed |= globalFailed;

    CSerializer system;
    writeVariablesWithPrefix(system, kFieldSystemVariables, "s.");
    failed |= writeFile(system, kSaveFileSystem, kSystemFileName);
    return failed;
}

bool CSaveData::writeFile(CSerializer& serializer, uint8_t kind, const std::string& name) {
    if (noSave) return false;
    std::shared_ptr<CMemory> payload = serializer.finish();
    std::vector<uint8_t> bytes;
    if (writeSaveFileContainer(kind, payload ? payload->getData() : nullptr, payload ? payload->getSize() : 0,
                               bytes)) {
        logFailure("save", name, "the data could not be compressed");
        return true;
    }
    std::string message;
    if (CSaveFolder::fromSettings().writeFile(name, bytes, message)) {
        logFailure("save", name, message);
        return true;
    }
    return false;
}

bool CSaveData::load(const std::string& name, bool saveGlobalsFirst) {
    if (saveGlobalsFirst) save(false, true, std::string());

    std::vector<uint8_t> bytes;
    std::string message;
    if (CSaveFolder::fromSettings(host.getPackContext()).readFile(name, kMaxSaveFileSize, bytes, message)) {
        // A file that is not there is an ordinary answer (no global file before the first save).
        if (!message.empty()) logFailure("load", name, message);
        return true;
    }
    return loadBytes(name, bytes.data(), bytes.size());
}

bool CSaveData::loadBytes(const std::string& name, const uint8_t* data, size_t size) {
    SSaveFilePayload payload;
    std::string message;
    if (readSaveFileContainer(data, size, payload, message)) {
        logFailure("load", name, message);
        return true;
    }
    CSerializer serializer;
    serializer.beginRead(payload.bytes, payload.readMode);
    const int version = static_cast<int>(payload.header.version);
    if (applyPayload(payload.header.kind, serializer, version, name)) return true;
    lastFileVersion = version;
    runLuaHandler(ISaveDataHost::kOnLoad, "onLoad", name);
    return false;
}

bool CSaveData::applyPayload(uint8_t kind, CSerializer& serializer, int version, const std::string& name) {
    std::string message;
    switch (kind) {
    case kSaveFileSlot:
        if (readState(serializer, version, message)) {
            logFailure("load", name, message);
            return true;
        }
        return false;
    case kSaveFileGlobal: {
        // Everything is read before anything is applied, so a file without its fields changes nothing.
        std::map<std::string, CReadMarks> marks;
        std::unordered_map<std::string, std::string> values;
        EFieldRead read = readReadMarks(serializer, marks);
        if (read == EFieldRead::kRead) read = readVariableMap(serializer, kFieldGlobalVariables, values);
        if (read != EFieldRead::kRead) {
            logFailure("load", name,
                       refusalText(read, "the global data lacks its already-read marks or its variables"));
            return true;
        }
        host.getReadMarks() = std::move(marks);
        assignVariables(host.getVariables(), values);
        return false;
    }
    case kSaveFileSystem: {
        std::unordered_map<std::string, std::string> values;
        const EFieldRead read = readVariableMap(serializer, kFieldSystemVariables, values);
        if (read != EFieldRead::kRead) {
            logFailure("load", name, refusalText(read, "the system data lacks its variables"));
            return true;
        }
        assignVariables(host.getVariables(), values);
        return false;
    }
    default:
        return false; // a kind of a later version: nothing of it is ours to read
    }
}

void CSaveData::reloadState() {
    loadFromMemory(saveToMemory());
}

std::shared_ptr<CMemory> CSaveData::saveToMemory() {
    CSerializer serializer;
    serializer.setUntagged(true);
    writeState(serializer, true);
    return serializer.finish();
}

bool CSaveData::loadFromMemory(const std::shared_ptr<CMemory>& snapshot) {
    if (!snapshot) return true;
    CSerializer serializer;
    serializer.setUntagged(true);
    serializer.beginRead(snapshot);
    std::string message;
    // A snapshot is written by this engine, so none of the conversions of older files applies to it.
    if (readState(serializer, static_cast<int>(kSaveFileVersion), message)) {
        logFailure("restore", "the snapshot", message);
        return true;
    }
    return false;
}

void CSaveData::writeVariablesWithPrefix(CSerializer& serializer, uint32_t tag, const std::string& prefix) {
    std::unordered_map<std::string, std::string> values;
    for (const auto& [name, value] : host.getVariables().all()) {
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        CVariant text = value;
        values.emplace(name, text.getString());
    }
    serializer.writeStringMap(values, tag);
}

void CSaveData::writeReadMarks(CSerializer& serializer) {
    const auto& marks = host.getReadMarks();
    serializer.beginField(kFieldReadMarks, false);
    serializer.writeRawInt(static_cast<int32_t>(marks.size()));
    for (const auto& [file, indices] : marks) {
        serializer.writeRawString(file);
        serializer.writeRawInt(static_cast<int32_t>(indices.size()));
        indices.forEachIndex([&serializer](int32_t index) { serializer.writeRawInt(index); });
    }
}

void CSaveData::runLuaHandler(ISaveDataHost::ELuaHandler handler, const char* what, const std::string& name) {
    const std::string function = host.getLuaHandler(handler);
    if (function.empty()) return;
    std::string error;
    if (!host.callLua(function, {{"file", name}}, error)) return;
    host.logMessage(1, std::string("[Lua] ") + what + " " + function + ": " + error);
    host.clearLuaHandler(handler);
}

void CSaveData::logFailure(const char* action, const std::string& name, const std::string& message) {
    host.logMessage(1, std::string("cannot ") + action + " " + name + ": " + message);
}

void CSaveData::writeState(CSerializer& serializer, bool withBacklog) {
    CEngineStateRecord record;
    record.makeKeyConfig = [this] { return host.makeKeyConfig(); };
    record.makeModuleField = [this](uint32_t tag) { return host.makeSavedField(tag); };
    // The records kept here first: modules that keep records of their own (the sound module) write them over.
    record.records = records;
    host.captureState(record);
    // A save without the backlog (an autosave at a click wait) loads with an empty one.
    if (!withBacklog) record.moduleFields.erase(CEngineStateRecord::kBacklogFieldTag);
    record.save(serializer);
}

bool CSaveData::readState(CSerializer& serializer, int fileVersion, std::string& message) {
    CEngineStateRecord record;
    record.makeKeyConfig = [this] { return host.makeKeyConfig(); };
    record.makeModuleField = [this](uint32_t tag) { return host.makeSavedField(tag); };
    record.load(serializer);
    // A snapshot has no tags to miss: it is whole only when every read found its bytes. (What follows the
    // record, the writer's scope directory, is not read.)
    if (serializer.isUntagged() && serializer.isDamaged()) {
        message = "the snapshot is damaged or cut off";
        return true;
    }
    if (record.lacksCoreFields(message) || record.hasDamagedModuleField(message)) return true;
    restoreEngineState(host, record, records, fileVersion);
    return false;
}

} // namespace tolvane
