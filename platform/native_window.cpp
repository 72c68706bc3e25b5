#include "platform/native_window.h"

#include <cmath>

namespace tolvane {

void SPresentPlacement::getTarget(int& left, int& top, int& targetWidth, int& targetHeight) const {
    left = int(std::lround(offsetX));
    top = int(std::lround(offsetY));
    // The far edges are rounded, not the sizes, so that bands on opposite sides differ by a pixel at most.
    targetWidth = int(std::lround(offsetX + float(width) * scale)) - left;
    targetHeight = int(std::lround(offsetY + float(height) * scale)) - top;
}

} // namespace tolvane
