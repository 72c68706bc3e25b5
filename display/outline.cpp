/*
 * Maps a rectangle's corners through a matrix into a closed outline polygon.
 */
#include "display/outline.h"

namespace tolvane {

TOutlinePolygon transformRectToQuad(const CMatrix2D& matrix, const TRect<float>& rect) {
    const float left = rect.getLeft(), top = rect.getTop(), right = rect.getRight(),
                bottom = rect.getBottom();
    // The first corner is repeated at the end to close the ring, as the polygon type keeps closed
    // rings.
    const float xs[5] = {left, right, right, left, left};
    const float ys[5] = {top, top, bottom, bottom, top};
    TOutlinePolygon polygon;
    auto& ring = polygon.outer();
    ring.reserve(5);
    for (int i = 0; i < 5; ++i) ring.emplace_back(matrix.mapX(xs[i], ys[i]), matrix.mapY(xs[i], ys[i]));
    return polygon;
}

} // namespace tolvane
