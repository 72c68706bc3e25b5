#include "save/save_data.h"

#include "save/engine_state_restore.h"
#include "script/engine_state_record.h"

#include "core/dynamic_variables.h"
#include "core/serializer.h"
#include "save/save_file_container.h"
#include "save/save_folder.h"
#include "script/tolvane_variables.h"

#include <algorithm>
#include <strings.h>
#include <unordered_map>
#include <vector>

namespace tolvane {

namespace {

enum : uint32_t { kFieldReadMarks = 1, kFieldGlobalVariables = 2, kFieldSystemVariables = 1 };

// Least bytes of one already-read entry: an empty file name and an empty index set.
constexpr uint32_t kReadMarkEntryMinBytes = 8;
constexpr uint32_t kIndexBytes = 4;

// The bounds of what one global or system file holds: the writer keeps within them and the reader reads no
// further, so that a file the engine wrote always loads whole, and a hostile one (a sync server can deliver
// one) costs no more than the largest a game can write.
//
// Variables in one global or system file. Games keep hundreds, a few tens of thousands at most (flags of the
// pictures, endings and voices seen); each costs a few hundred bytes in the store, so a hostile file of
// millions would cost seconds and most of a gigabyte at every start.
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

// What already-read marks take of the bounds: scripts and runs, and marks.
struct SReadMarkCount {
    size_t runs = 0; // scripts and runs
    size_t marks = 0;
};

// Reads the already-read marks no further than the bounds. True when the field is absent; cut is set when
// the file holds more than the bounds let in (what lies beyond them is left unread).
bool readReadMarks(CSerializer& serializer, std::map<std::string, CReadMarks>& marks, bool& cut) {
    cut = false;
    uint32_t count = 0;
    if (serializer.readCount(count, kFieldReadMarks, kReadMarkEntryMinBytes)) return true;
    SReadMarkCount taken;
    for (uint32_t i = 0; i < count; ++i) {
        std::string file;
        serializer.readString(file, 0);
        uint32_t indices = 0;
        serializer.readCount(indices, 0, kIndexBytes);
        auto script = marks.find(file);
        if (script == marks.end()) {
            if (taken.runs + 1 > kMaxReadMarkRuns) {
                cut = true;
                return false;
            }
            script = marks.emplace(std::move(file), CReadMarks()).first;
            ++taken.runs;
        }
        CReadMarks& set = script->second;
        for (uint32_t k = 0; k < indices; ++k) {
            int32_t index = 0;
            serializer.readInt(index, 0);
            if (set.contains(index)) continue;
            const int added = set.runsAddedBy(index);
            if (taken.marks + 1 > kMaxReadMarks || (added > 0 && taken.runs + 1 > kMaxReadMarkRuns)) {
                cut = true;
                return false;
            }
            set.insert(index);
            taken.runs = size_t(int64_t(taken.runs) + added);
            ++taken.marks;
        }
    }
    return false;
}

// How many of a script's marks, lowest first, fit in what the bounds leave after taken (the script itself
// counted in it); 0 when not even its first run fits.
size_t marksThatFit(const CReadMarks& set, const SReadMarkCount& taken) {
    size_t runsLeft = kMaxReadMarkRuns - taken.runs;
    size_t marksLeft = kMaxReadMarks - taken.marks;
    size_t fit = 0;
    set.forEachRun([&](int32_t first, int32_t last) {
        if (runsLeft == 0 || marksLeft == 0) return;
        const size_t length = std::min(size_t(int64_t(last) - first + 1), marksLeft);
        fit += length;
        marksLeft -= length;
        --runsLeft;
    });
    return fit;
}

// Writes the first count marks of set, lowest first.
void writeFirstMarks(CSerializer& serializer, const CReadMarks& set, size_t count) {
    set.forEachRun([&](int32_t first, int32_t last) {
        for (int64_t index = first; index <= last && count > 0; ++index, --count)
            serializer.writeRawInt(int32_t(index));
    });
}

// Puts the variables read from a file in place, in the table's order, emptying the table as it goes: each
// entry leaves it as its variable enters the store and its text moves over, so that a file at the variable
// bound is not held twice at start-up.
void assignVariables(CTolvaneVariables& variables, std::unordered_map<std::string, std::string>& values) {
    for (auto entry = values.begin(); entry != values.end();) {
        auto node = values.extract(entry++);
        variables.setString(node.key(), std::move(node.mapped()));
    }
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
    writeReadMarks(global, kGlobalFileName);
    writeVariablesWithPrefix(global, kFieldGlobalVariables, "g.", kGlobalFileName);
    const bool globalFailed = writeFile(global, kSaveFileGlobal, kGlobalFileName);
    // The changes stay pending while the file does not hold them, so the next save tries again.
    if (!globalFailed) variables.setGlobalsChanged(false);
    failed |= globalFailed;

    CSerializer system;
    writeVariablesWithPrefix(system, kFieldSystemVariables, "s.", kSystemFileName);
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

bool CSaveData::load(const std::string& name, bool saveGlobalsFirst, const CScriptBlock& shownWith) {
    if (saveGlobalsFirst) save(false, true, std::string());

    std::vector<uint8_t> bytes;
    std::string message;
    if (CSaveFolder::fromSettings(host.getPackContext()).readFile(name, kMaxSaveFileSize, bytes, message)) {
        // A file that is not there is an ordinary answer (no global file before the first save).
        if (!message.empty()) logFailure("load", name, message);
        return true;
    }
    return loadBytes(name, bytes.data(), bytes.size(), shownWith);
}

bool CSaveData::loadBytes(const std::string& name, const uint8_t* data, size_t size,
                          const CScriptBlock& shownWith) {
    SSaveFilePayload payload;
    std::string message;
    if (readSaveFileContainer(data, size, payload, message)) {
        logFailure("load", name, message);
        return true;
    }
    // A file read as another kind would replace what it is not (a global file loaded as a slot, a slot copied
    // over "saveg.dat" resuming at every start): refused before anything is read from it.
    if (isOtherKind(name, payload.header.kind, message)) {
        logFailure("load", name, message);
        return true;
    }
    CSerializer serializer;
    serializer.beginRead(payload.bytes, payload.readMode);
    const int version = static_cast<int>(payload.header.version);
    if (applyPayload(payload.header.kind, serializer, version, name, shownWith)) return true;
    lastFileVersion = version;
    runLuaHandler(ISaveDataHost::kOnLoad, "onLoad", name);
    return false;
}

bool CSaveData::isOtherKind(const std::string& name, uint8_t kind, std::string& message) {
    const auto describe = [](uint8_t of) {
        const std::string letter = "('" + std::string(1, static_cast<char>(of)) + "')";
        switch (of) {
        case kSaveFileSlot:
            return "a slot save " + letter;
        case kSaveFileGlobal:
            return "the global data " + letter;
        case kSaveFileSystem:
            return "the system data " + letter;
        default:
            return "a save of an unknown kind " + letter;
        }
    };
    uint8_t expected = kSaveFileSlot;
    if (strcasecmp(name.c_str(), kGlobalFileName) == 0) expected = kSaveFileGlobal;
    if (strcasecmp(name.c_str(), kSystemFileName) == 0) expected = kSaveFileSystem;
    if (kind == expected) return false;
    message = "the file is " + describe(kind) + ", not " + describe(expected) + " as " + name + " must be";
    return true;
}

bool CSaveData::applyPayload(uint8_t kind, CSerializer& serializer, int version, const std::string& name,
                             const CScriptBlock& shownWith) {
    std::string message;
    switch (kind) {
    case kSaveFileSlot:
        if (readState(serializer, version, message, shownWith)) {
            logFailure("load", name, message);
            return true;
        }
        return false;
    case kSaveFileGlobal: {
        // Everything is read before anything is applied, so a file without its fields changes nothing.
        std::map<std::string, CReadMarks> marks;
        std::unordered_map<std::string, std::string> values;
        bool marksCut = false;
        uint32_t count = 0;
        if (readReadMarks(serializer, marks, marksCut) ||
            serializer.readStringMapTagged(values, kFieldGlobalVariables, kMaxSavedVariables, count)) {
            logFailure("load", name, "the global data lacks its already-read marks or its variables");
            return true;
        }
        if (marksCut)
            host.logMessage(
                1, name + " holds more already-read marks than the " + std::to_string(kMaxReadMarks) +
                       " (or scripts and separate runs of them) a file may: only those within were read");
        logVariablesCut(name, count);
        host.getReadMarks() = std::move(marks);
        assignVariables(host.getVariables(), values);
        return false;
    }
    case kSaveFileSystem: {
        std::unordered_map<std::string, std::string> values;
        uint32_t count = 0;
        if (serializer.readStringMapTagged(values, kFieldSystemVariables, kMaxSavedVariables, count)) {
            logFailure("load", name, "the system data lacks its variables");
            return true;
        }
        logVariablesCut(name, count);
        assignVariables(host.getVariables(), values);
        return false;
    }
    default:
        return true; // isOtherKind lets none through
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
    if (readState(serializer, static_cast<int>(kSaveFileVersion), message, CScriptBlock())) {
        logFailure("restore", "the snapshot", message);
        return true;
    }
    return false;
}

void CSaveData::logVariablesCut(const std::string& name, uint32_t count) {
    if (count <= kMaxSavedVariables) return;
    host.logMessage(1, name + " holds " + std::to_string(count) + " variables, more than the " +
                           std::to_string(kMaxSavedVariables) + " a file may: only the first " +
                           std::to_string(kMaxSavedVariables) + " were read");
}

void CSaveData::writeVariablesWithPrefix(CSerializer& serializer, uint32_t tag, const std::string& prefix,
                                         const std::string& name) {
    using TEntry = const std::pair<const std::string, CVariant>*;
    std::vector<TEntry> kept;
    for (const auto& entry : host.getVariables().all())
        if (entry.first.compare(0, prefix.size(), prefix) == 0) kept.push_back(&entry);
    if (kept.size() > kMaxSavedVariables) {
        // The first by name, so that every save keeps the same ones.
        const auto byName = [](TEntry a, TEntry b) { return a->first < b->first; };
        const auto firstLeft = kept.begin() + kMaxSavedVariables;
        std::nth_element(kept.begin(), firstLeft, kept.end(), byName);
        host.logMessage(1, "not saved in " + name + ": " + std::to_string(kept.size() - kMaxSavedVariables) +
                               " of " + std::to_string(kept.size()) + " variables, past the " +
                               std::to_string(kMaxSavedVariables) + " a file holds; the last by name, from " +
                               (*firstLeft)->first + " on");
        kept.erase(firstLeft, kept.end());
    }
    std::unordered_map<std::string, std::string> values;
    values.reserve(kept.size());
    for (TEntry entry : kept) {
        CVariant text = entry->second;
        values.emplace(entry->first, text.getString());
    }
    serializer.writeStringMap(values, tag);
}

void CSaveData::writeReadMarks(CSerializer& serializer, const std::string& name) {
    const auto& marks = host.getReadMarks();
    // Whole scripts in name order while they fit the bounds, then the first marks of the next one that fit.
    std::vector<std::pair<const std::pair<const std::string, CReadMarks>*, size_t>> kept;
    SReadMarkCount taken;
    size_t total = 0;
    const std::string* firstCut = nullptr;
    for (const auto& script : marks) {
        const CReadMarks& set = script.second;
        total += set.size();
        if (firstCut) continue;
        if (taken.runs + 1 + set.getRunCount() <= kMaxReadMarkRuns &&
            taken.marks + set.size() <= kMaxReadMarks) {
            kept.emplace_back(&script, set.size());
            taken.runs += 1 + set.getRunCount();
            taken.marks += set.size();
            continue;
        }
        firstCut = &script.first;
        if (taken.runs + 1 >= kMaxReadMarkRuns) continue; // no room for the script and a run
        const size_t fit = marksThatFit(set, SReadMarkCount{taken.runs + 1, taken.marks});
        if (fit == 0) continue;
        kept.emplace_back(&script, fit);
        taken.marks += fit;
    }
    if (firstCut)
        host.logMessage(1, "not saved in " + name + ": " + std::to_string(total - taken.marks) + " of " +
                               std::to_string(total) + " already-read marks, past the " +
                               std::to_string(kMaxReadMarks) +
                               " (or scripts and separate runs of them) a file holds; those from " +
                               *firstCut + " on, by script name and block");
    serializer.beginField(kFieldReadMarks, false);
    serializer.writeRawInt(static_cast<int32_t>(kept.size()));
    for (const auto& [script, count] : kept) {
        serializer.writeRawString(script->first);
        serializer.writeRawInt(static_cast<int32_t>(count));
        writeFirstMarks(serializer, script->second, count);
    }
}

void CSaveData::runLuaHandler(ISaveDataHost::ELuaHandler handler, const char* what, const std::string& name) {
    const std::string function = host.getLuaHandler(handler);
    if (function.empty()) return;
    std::string error;
    if (!host.callLuaHandler(handler, {{"file", name}}, error)) return;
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

bool CSaveData::readState(CSerializer& serializer, int fileVersion, std::string& message,
                          const CScriptBlock& shownWith) {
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
    restoreEngineState(host, record, records, fileVersion, shownWith);
    return false;
}

} // namespace tolvane
