/*
 * Decides where a loaded caret goes: it keeps its index when the block there equals the stored
 * copy, and otherwise moves to the first equal block anywhere in the script.
 */
#include "save/self_repair.h"

namespace tolvane {

bool isSameScriptBlock(const CScriptBlock& a, const CScriptBlock& b) {
    return a.line == b.line && a.name == b.name && a.parameters == b.parameters;
}

void clearScriptBlock(CScriptBlock& block) {
    block.name.clear();
    block.parameters.clear();
    block.line = 0;
}

SCaretRepair repairCaretIndex(const std::deque<CScriptBlock>& blocks, int32_t index,
                              const CScriptBlock& stored) {
    SCaretRepair repair;
    if (stored.line <= 0) return repair;
    const bool inside = index >= 0 && static_cast<size_t>(index) < blocks.size();
    if (inside && isSameScriptBlock(blocks[static_cast<size_t>(index)], stored)) return repair;
    repair.result = SCaretRepair::kFailed;
    // An index outside the script fails without searching, even if an equal block exists
    // elsewhere.
    if (!inside) return repair;
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (!isSameScriptBlock(blocks[i], stored)) continue;
        repair.result = SCaretRepair::kRepaired;
        repair.newIndex = static_cast<int32_t>(i);
        break;
    }
    return repair;
}

} // namespace tolvane
