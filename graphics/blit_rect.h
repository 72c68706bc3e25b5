// SBlitRect: the clipped copy region shared by the software blend routines, the software drawing of layers
// and the software renderer's partial present, and intersectSurfaceRects, which makes it.
#pragma once

#include "core/geometry.h"

#include <cstdint>

namespace tolvane {

struct SBlitRect {
    int32_t sourceLeft = 0;
    int32_t sourceTop = 0;
    int32_t targetLeft = 0;
    int32_t targetTop = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool valid = false;
};

// first is the source placed in target coordinates, second the target's bounds. A limit, in the local
// coordinates of its rectangle (firstLimit: source pixels, secondLimit: target pixels), restricts that
// rectangle to a part of itself. The result is invalid when nothing is left.
SBlitRect intersectSurfaceRects(const TRect<int>& first, const TRect<int>& second,
                                const TRect<int>* firstLimit = nullptr,
                                const TRect<int>* secondLimit = nullptr);

} // namespace tolvane
