// SSaveRecords: copies of the tags that rebuild the screen when a game is loaded (text pages, layers,
// sounds), kept by the save data in step with the running game, and which tags each kind of record may
// hold when it is replayed.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "script/script_block.h"

namespace tolvane {

struct SSaveRecords {
    using TBlockLists = std::map<std::string, std::vector<CScriptBlock>>;
    using TBlocks = std::map<std::string, CScriptBlock>;

    TBlockLists pageTagRecords;  // message layer -> text tags of the page it shows
    TBlocks prohibitRecords;     // message layer -> "prohibit" carried over from earlier pages
    TBlocks pageProhibitRecords; // message layer -> last "prohibit" of the page shown
    TBlocks indentRecords;       // message layer -> "indent" or "wordparts" carried over
    TBlocks pageIndentRecords;   // message layer -> last "indent" or "wordparts" of the page shown
    TBlockLists layerRecords;    // layer path -> the tags that made and changed it
    TBlocks effectSlotRecords;   // effect slot -> the tag of its looping sound (or an empty record)
    bool musicLooping = false;
    CScriptBlock musicRecord; // the tag that started the looping music

    void clear() { *this = SSaveRecords(); }
};

// The kinds of record a load replays; each may hold only the tags that write it, so that a save file
// cannot make a load run any other tag.
enum class ERecordKind { kPage, kProhibit, kIndent, kLayer, kEffectSlot, kMusic };

bool mayReplay(ERecordKind kind, const std::string& tagName);

// The tags among the layer records that make a layer: replayed before every other layer record.
bool isLayerCreatingTag(const std::string& tagName);

// Files before version 1003 stored a "colormultiply" of 0 for "no tint"; it now means black. Every "lyprop"
// and "anime" record whose value reads as hexadecimal 0 gets "FFFFFF".
void convertOldColorMultiply(SSaveRecords::TBlockLists& layerRecords);

} // namespace tolvane
