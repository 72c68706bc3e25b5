// The conversion older files need before their layer records are replayed. (Which tags each kind of record
// may hold and which make their layer, the tags declare where they are registered: CTagRegistry.)
#pragma once

#include <string>

#include "script/save_records.h"

namespace tolvane {

// Files before version 1003 stored a "colormultiply" of 0 for "no tint"; it now means black. Every layer
// property and animation record whose value reads as hexadecimal 0 gets "FFFFFF".
void convertOldColorMultiply(SSaveRecords::TBlockLists& layerRecords);

} // namespace tolvane
