#include "script/script_random.h"

namespace tolvane {

int32_t CScriptRandom::drawInRange(int32_t low, int32_t high) {
    const int64_t r = draw();
    const int64_t width = (int64_t)high - low + 1;
    if (width == 0) return low;
    // r is never negative, so the truncating remainder lies in 0 .. |width| - 1 for either sign of width.
    return (int32_t)(uint32_t)(uint64_t)(low + r % width);
}

} // namespace tolvane
