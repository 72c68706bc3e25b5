/*
 * Keeps a save's per-layer record lists in step with the tags run on the layers. Lists are keyed
 * by layer path, and a record is matched by its tag name and by equal values of chosen parameters.
 * Merging folds a tag into the newest matching record, removal erases matching records from newest
 * to oldest, and a deletion drops whole lists.
 */
#include "script/layer_records.h"

#include <algorithm>

namespace tolvane {

void mergeLayerRecord(ISaveData::TLayerRecords& records, const CScriptBlock& block,
                      const std::set<std::string>& keyParameters, bool append) {
    if (!block.hasParameter("id")) return;
    // operator[] creates an empty list for a new id, even when nothing matches and append is
    // false.
    std::vector<CScriptBlock>& list = records[block.getParameter("id")];
    // The search runs newest first, so of several matching records only the last stored one
    // receives the parameters.
    for (auto record = list.rbegin(); record != list.rend(); ++record) {
        if (record->name != block.name) continue;
        const bool keysMatch =
            std::all_of(keyParameters.begin(), keyParameters.end(), [&](const std::string& key) {
                // A key missing on either side counts as a mismatch. With no key parameters,
                // all_of is true, so the newest record of the same name matches.
                return record->hasParameter(key) && block.hasParameter(key) &&
                       record->getParameter(key) == block.getParameter(key);
            });
        if (!keysMatch) continue;
        // The block's values overwrite equal keys, and parameters it lacks stay as recorded.
        for (const auto& parameter : block.parameters) record->parameters[parameter.first] = parameter.second;
        return;
    }
    if (append) list.push_back(block);
}

void removeLayerRecords(ISaveData::TLayerRecords& records, const std::string& path,
                        const std::string& tagName, const std::map<std::string, std::string>& required,
                        bool all) {
    auto found = records.find(path);
    if (found == records.end()) return;
    std::vector<CScriptBlock>& list = found->second;
    // Walking backwards keeps the indexes still to visit valid after an erase. The post-decrement
    // also ends the loop at once for an empty list.
    for (size_t i = list.size(); i-- > 0;) {
        const CScriptBlock& record = list[i];
        if (record.name != tagName) continue;
        // With no required values, every record named tagName qualifies.
        const bool holdsAll = std::all_of(required.begin(), required.end(), [&](const auto& value) {
            return record.hasParameter(value.first) && record.getParameter(value.first) == value.second;
        });
        if (!holdsAll) continue;
        list.erase(list.begin() + std::ptrdiff_t(i));
        if (!all) return;
    }
}

void eraseRemovedLayerRecords(ISaveData::TLayerRecords& records, const std::vector<std::string>& removed) {
    for (const std::string& path : removed) records.erase(path);
}

} // namespace tolvane
