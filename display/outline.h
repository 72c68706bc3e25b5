// Outlines of display objects on the screen: the polygon type that bounds queries collect and the mapping of
// a rectangle through a matrix into such a polygon.
#pragma once

#include "core/geometry.h"
#include "display/matrix_2d.h"

#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>

#include <vector>

namespace tolvane {

using TOutlinePoint = boost::geometry::model::d2::point_xy<float>;
// One outer ring, closed and clockwise on screen, no inner rings.
using TOutlinePolygon = boost::geometry::model::polygon<TOutlinePoint>;
using TOutlineList = std::vector<TOutlinePolygon>;

// The rectangle's corners (left, top), (right, top), (right, bottom), (left, bottom) and (left, top) again,
// each mapped through the matrix.
TOutlinePolygon transformRectToQuad(const CMatrix2D& matrix, const TRect<float>& rect);

} // namespace tolvane
