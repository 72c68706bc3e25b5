// SSaveRecords: copies of the tags that rebuild the screen when a game is loaded (text pages, layers,
// sounds), which the save data keeps in step with the running game and a load replays.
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

} // namespace tolvane
