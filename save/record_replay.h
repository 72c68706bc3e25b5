// Which tags each kind of saved record may hold when a load replays it, so that a save file cannot make a
// load run any other tag, and the conversion older files need before their layer records are replayed.
#pragma once

#include <string>

#include "script/save_records.h"

namespace tolvane {

// The kinds of record a load replays.
enum class ERecordKind { kPage, kProhibit, kIndent, kLayer, kEffectSlot, kMusic };

bool mayReplay(ERecordKind kind, const std::string& tagName);

// The tags among the layer records that make a layer: replayed before every other layer record.
bool isLayerCreatingTag(const std::string& tagName);

// Files before version 1003 stored a "colormultiply" of 0 for "no tint"; it now means black. Every "lyprop"
// and "anime" record whose value reads as hexadecimal 0 gets "FFFFFF".
void convertOldColorMultiply(SSaveRecords::TBlockLists& layerRecords);

} // namespace tolvane
