// The layer records a save keeps: for each layer path, copies of the tags that rebuild the layer when a game
// is loaded. Property and tween tags fold into the records already stored instead of piling up.
#pragma once

#include "script/i_save_data.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace tolvane {

// Folds block into the records of its "id" (nothing without one): the newest record of the same tag name
// whose key parameters all equal the block's receives every parameter of the block; when none matches and
// append is set, a copy of the block is appended.
void mergeLayerRecord(ISaveData::TLayerRecords& records, const CScriptBlock& block,
                      const std::set<std::string>& keyParameters = {}, bool append = true);

// Erases the newest record of path named tagName that holds every required value; with all set, every such
// record.
void removeLayerRecords(ISaveData::TLayerRecords& records, const std::string& path,
                        const std::string& tagName, const std::map<std::string, std::string>& required = {},
                        bool all = true);

// Erases the record lists of the layers a deletion removed (the paths it returned); a path that names no
// layer, such as the root's "!" or a message layer's "~name", keeps its records.
void eraseRemovedLayerRecords(ISaveData::TLayerRecords& records, const std::vector<std::string>& removed);

} // namespace tolvane
