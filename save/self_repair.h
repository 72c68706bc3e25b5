// Re-finding a saved execution position in a script that may have been edited since the save: the caret
// keeps a copy of the block it stood on, and a load moves it to the first block equal to that copy.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "script/script_block.h"

namespace tolvane {

// Equal line numbers, names and parameter maps. The file is not compared: saved blocks have none.
bool isSameScriptBlock(const CScriptBlock& a, const CScriptBlock& b);
// Empty name, no parameters, line 0: a block that never takes part in a repair.
void clearScriptBlock(CScriptBlock& block);

struct SCaretRepair {
    enum EResult { kUnchanged, kRepaired, kFailed };
    EResult result = kUnchanged;
    int32_t newIndex = 0; // kRepaired only
};

// What happens to a caret at index whose stored block is stored, in a script of blocks: nothing when the
// stored block has no line (above 0) or still stands at the index; else the first equal block of the script,
// or failure when there is none or the index is past the end.
SCaretRepair repairCaretIndex(const std::deque<CScriptBlock>& blocks, int32_t index,
                              const CScriptBlock& stored);

} // namespace tolvane
