// The order in which a load replays layer records, and the conversion older files need before their layer
// records are replayed. (Which tags each kind of record may hold, the tags declare where they are
// registered: ERecordKind, CTagRegistry.)
#pragma once

#include <string>

#include "script/save_records.h"

namespace tolvane {

// The tags among the layer records that make a layer: replayed before every other layer record.
bool isLayerCreatingTag(const std::string& tagName);

// Files before version 1003 stored a "colormultiply" of 0 for "no tint"; it now means black. Every layer
// property and animation record whose value reads as hexadecimal 0 gets "FFFFFF".
void convertOldColorMultiply(SSaveRecords::TBlockLists& layerRecords);

} // namespace tolvane
