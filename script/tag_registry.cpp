/*
 * Keeps the map from tag name to entry that modules fill through add or addTable, and the lists of
 * boot-reset and window-mode callbacks, each run in the order it was added. Lookups for an unknown
 * name give null, false or a shared empty value, so callers need not check first. keepTagRecord
 * edits a save's layer records after a tag succeeds. It uses the records' path order to drop a
 * whole subtree of layers as one range.
 */
#include "script/tag_registry.h"

#include "script/script_block.h"

#include <algorithm>
#include <sstream>

namespace tolvane {

void CTagRegistry::add(const std::string& name, THandler handler, ETagRecord record, CRecordKinds replayFrom,
                       STagSecrets secrets, ELayerMaking layer, const char* parameters,
                       ERestoredBlock restored) {
    std::vector<std::string> names;
    std::istringstream words(parameters);
    // The text is split on any whitespace, so an empty text gives no names and repeated spaces
    // give no empty ones.
    for (std::string word; words >> word;) names.push_back(word);
    // Assigning through [] replaces an existing entry whole, together with its record rule,
    // secrets and restored-block rule.
    entries[name] =
        SEntry{std::move(handler), record, replayFrom, std::move(secrets), layer, std::move(names), restored};
}

void CTagRegistry::addBootReset(std::function<void()> reset) {
    bootResets.push_back(std::move(reset));
}

std::vector<std::string> CTagRegistry::getNames() const {
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (const auto& entry : entries) names.push_back(entry.first);
    // The unordered map has no stable order, so the names are sorted to make the list repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

const CTagRegistry::SEntry* CTagRegistry::find(const std::string& name) const {
    const auto found = entries.find(name);
    return found == entries.end() ? nullptr : &found->second;
}

bool CTagRegistry::mayReplay(ERecordKind kind, const std::string& name) const {
    const SEntry* entry = find(name);
    return entry && entry->replayFrom.has(kind);
}

bool CTagRegistry::makesLayer(const std::string& name) const {
    const SEntry* entry = find(name);
    return entry && entry->layer == ELayerMaking::kMakesLayer;
}

const STagSecrets& CTagRegistry::getSecrets(const std::string& name) const {
    static const STagSecrets none;
    const SEntry* entry = find(name);
    return entry ? entry->secrets : none;
}

const std::vector<std::string>& CTagRegistry::getParameters(const std::string& name) const {
    static const std::vector<std::string> none;
    const SEntry* entry = find(name);
    return entry ? entry->parameters : none;
}

void keepTagRecord(ISaveData::TLayerRecords& records, ETagRecord rule, const CScriptBlock& block) {
    if (rule == ETagRecord::kNone) return;
    const std::string& path = block.getParameter("id");
    // The layer and the layers below it: the path itself and every path that continues it after a dot. The
    // records are ordered by path, so those below are the one run that starts at "path." and are found
    // without walking the others (a game may hold many thousand layers).
    records.erase(path);
    if (!path.empty()) {
        const std::string prefix = path + ".";
        // Example: path "a" with records "a", "a-x", "a.b", "a.c.d" and "ab". lower_bound("a.")
        // lands on "a.b", since '-' sorts before '.'. The walk stops at "ab", so "a.b" and "a.c.d"
        // go and "a-x" and "ab" stay.
        auto last = records.lower_bound(prefix);
        const auto first = last;
        while (last != records.end() && last->first.compare(0, prefix.size(), prefix) == 0) ++last;
        records.erase(first, last);
    }
    if (rule == ETagRecord::kReplaceLayer) records[path] = std::vector<CScriptBlock>{block};
}

void CTagRegistry::runBootResets() {
    for (auto& reset : bootResets) reset();
}

void CTagRegistry::addWindowModeChange(std::function<void()> change) {
    windowModeChanges.push_back(std::move(change));
}

void CTagRegistry::runWindowModeChanges() {
    for (auto& change : windowModeChanges) change();
}

} // namespace tolvane
