/*
 * Checks intersectSurfaceRects. It takes a source rectangle placed in target coordinates, a target
 * rectangle and an optional limit for each, and returns the source offsets, target offsets and
 * size of the part they share, or a result with valid false when nothing is left. The cases sit in
 * one table and are checked in one loop.
 */
#include "graphics/blit_rect.h"

#include <gtest/gtest.h>

#include <climits>

namespace tolvane {
namespace {

// The cases read the four numbers as left, top, width and height: bySize(2, 3, 2, 2) is the 2 x 2
// square starting at (2, 3).
TRect<int> bySize(int left, int top, int width, int height) {
    return TRect<int>(left, top, width, height, true);
}

// first is the source placed in target coordinates and second is the target. Each limit is used
// only when its flag is set. expected holds the offset inside first, the offset inside second,
// then the width and height; an empty brace entry leaves valid false.
struct SCase {
    const char* what;
    TRect<int> first, second;
    bool hasFirstLimit;
    TRect<int> firstLimit;
    bool hasSecondLimit;
    TRect<int> secondLimit;
    SBlitRect expected;
};

TEST(BlitRectTest, IntersectionsAndLimits) {
    // Fills the limit slots of cases that use no limit; the loop passes nullptr for those, so this
    // value is never read.
    const TRect<int> none;
    const SCase cases[] = {
        {"overlap at the bottom right",
         bySize(5, 5, 10, 10),
         bySize(0, 0, 8, 8),
         false,
         none,
         false,
         none,
         {0, 0, 5, 5, 3, 3, true}},
        {"placed above and left",
         bySize(-10, -10, 20, 20),
         bySize(0, 0, 8, 8),
         false,
         none,
         false,
         none,
         {10, 10, 0, 0, 8, 8, true}},
        {"inside",
         bySize(2, 3, 2, 2),
         bySize(0, 0, 8, 8),
         false,
         none,
         false,
         none,
         {0, 0, 2, 3, 2, 2, true}},
        {"target not at the origin",
         bySize(5, 5, 10, 10),
         bySize(4, 6, 3, 3),
         false,
         none,
         false,
         none,
         {0, 1, 1, 0, 2, 3, true}},
        {"touching edges only", bySize(8, 0, 4, 4), bySize(0, 0, 8, 8), false, none, false, none, {}},
        {"empty source", bySize(1, 1, 0, 4), bySize(0, 0, 8, 8), false, none, false, none, {}},
        {"source part",
         bySize(0, 0, 10, 10),
         bySize(0, 0, 8, 8),
         true,
         bySize(2, 3, 4, 4),
         false,
         none,
         {2, 3, 2, 3, 4, 4, true}},
        {"source part cut by the target",
         bySize(0, 0, 10, 10),
         bySize(0, 0, 4, 4),
         true,
         bySize(2, 3, 4, 4),
         false,
         none,
         {2, 3, 2, 3, 2, 1, true}},
        {"source part reaching left of the source",
         bySize(0, 0, 10, 10),
         bySize(0, 0, 8, 8),
         true,
         bySize(-2, 0, 4, 1),
         false,
         none,
         {0, 0, 0, 0, 2, 1, true}},
        {"source part outside the source",
         bySize(0, 0, 10, 10),
         bySize(0, 0, 8, 8),
         true,
         bySize(10, 0, 4, 4),
         false,
         none,
         {}},
        {"target part",
         bySize(0, 0, 10, 10),
         bySize(0, 0, 8, 8),
         false,
         none,
         true,
         bySize(6, 1, 5, 2),
         {6, 1, 6, 1, 2, 2, true}},
        {"target part outside",
         bySize(0, 0, 10, 10),
         bySize(0, 0, 8, 8),
         false,
         none,
         true,
         bySize(0, -5, 4, 5),
         {}},
        {"edges near the int range",
         bySize(INT_MAX - 4, 0, 4, 4),
         bySize(INT_MIN, 0, INT_MAX, 4),
         false,
         none,
         false,
         none,
         {}},
    };
    // A limit is passed only when its flag is set, and nullptr otherwise.
    for (const SCase& c : cases) {
        const SBlitRect r =
            intersectSurfaceRects(c.first, c.second, c.hasFirstLimit ? &c.firstLimit : nullptr,
                                  c.hasSecondLimit ? &c.secondLimit : nullptr);
        EXPECT_EQ(r.valid, c.expected.valid) << c.what;
        // Offsets are compared only when both results are valid, since an invalid expectation sets
        // no offsets to compare.
        if (!r.valid || !c.expected.valid) continue;
        EXPECT_EQ(r.sourceLeft, c.expected.sourceLeft) << c.what;
        EXPECT_EQ(r.sourceTop, c.expected.sourceTop) << c.what;
        EXPECT_EQ(r.targetLeft, c.expected.targetLeft) << c.what;
        EXPECT_EQ(r.targetTop, c.expected.targetTop) << c.what;
        EXPECT_EQ(r.width, c.expected.width) << c.what;
        EXPECT_EQ(r.height, c.expected.height) << c.what;
    }
}

} // namespace
} // namespace tolvane
