#include "graphics/blit_rect.h"

#include <algorithm>

namespace tolvane {
namespace {

// Edges held in 64 bits so that rectangles near the int range cannot wrap while they are compared.
struct SEdges {
    int64_t left, top, right, bottom;
};

SEdges edgesOf(const TRect<int>& rect) {
    return {rect.getLeft(), rect.getTop(), int64_t(rect.getLeft()) + rect.getWidth() - 1,
            int64_t(rect.getTop()) + rect.getHeight() - 1};
}

// Narrows r to the part that limit (in r's own coordinates) covers; false when they do not meet.
bool applyLimit(SEdges& r, const TRect<int>& limit) {
    const SEdges l = edgesOf(limit);
    const int64_t width = r.right - r.left + 1, height = r.bottom - r.top + 1;
    const int64_t left = std::max<int64_t>(l.left, 0), top = std::max<int64_t>(l.top, 0);
    const int64_t right = std::min(l.right, width - 1), bottom = std::min(l.bottom, height - 1);
    if (right < left || bottom < top) return false;
    r = {r.left + left, r.top + top, r.left + right, r.top + bottom};
    return true;
}

} // namespace

SBlitRect intersectSurfaceRects(const TRect<int>& first, const TRect<int>& second,
                                const TRect<int>* firstLimit, const TRect<int>* secondLimit) {
    SBlitRect result;
    SEdges a = edgesOf(first), b = edgesOf(second);
    if (secondLimit && !applyLimit(b, *secondLimit)) return result;
    if (firstLimit && !applyLimit(a, *firstLimit)) return result;

    const int64_t left = std::max(a.left, b.left), top = std::max(a.top, b.top);
    const int64_t right = std::min(a.right, b.right), bottom = std::min(a.bottom, b.bottom);
    const int64_t width = right - left + 1, height = bottom - top + 1;
    if (width < 1 || height < 1) return result;

    // Offsets count from the rectangles as given, so that a limit moves the source position with it.
    result.sourceLeft = int32_t(left - first.getLeft());
    result.sourceTop = int32_t(top - first.getTop());
    result.targetLeft = int32_t(left - second.getLeft());
    result.targetTop = int32_t(top - second.getTop());
    result.width = int32_t(width);
    result.height = int32_t(height);
    result.valid = true;
    return result;
}

} // namespace tolvane
