/*
 * Checks the rectangle, point and size templates in the geometry header. A TRect is built either
 * from a size (last argument true) or from inclusive edges (false), and its right and bottom edges
 * are always derived as left + width - 1 and top + height - 1. The edge setters either move the
 * whole rectangle or move one edge and resize. Setters dispatch through virtual slots, so a
 * subclass can adjust values even through a base reference.
 */
#include "core/geometry.h"

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

// Right and bottom are inclusive, so a 640-wide rectangle at 0 ends at 639, not 640.
void expectRect(const TRect<int>& r, int left, int top, int width, int height) {
    EXPECT_EQ(r.getLeft(), left);
    EXPECT_EQ(r.getTop(), top);
    EXPECT_EQ(r.getWidth(), width);
    EXPECT_EQ(r.getHeight(), height);
    EXPECT_EQ(r.getRight(), left + width - 1);
    EXPECT_EQ(r.getBottom(), top + height - 1);
}

} // namespace

TEST(Rect, ConstructionBySizeAndByEdges) {
    expectRect(TRect<int>(0, 0, 640, 480, true), 0, 0, 640, 480);
    expectRect(TRect<int>(0, 0, 639, 479, false), 0, 0, 640, 480);
    expectRect(TRect<int>(5, -3, 5, -3, false), 5, -3, 1, 1);
    EXPECT_EQ(TRect<int>(0, 0, 640, 480, true).getArea(), 307200);

    // With float values the same inclusive rule holds: 0.5 + 2 - 1 gives a right edge of 1.5, and
    // 0 + 1 - 1 gives a bottom of 0.
    TRect<float> f(0.5f, 0, 2, 1, true);
    EXPECT_FLOAT_EQ(f.getRight(), 1.5f);
    EXPECT_FLOAT_EQ(f.getBottom(), 0.0f);
    EXPECT_FLOAT_EQ(f.getArea(), 2.0f);
}

TEST(Rect, EdgeSettersWithAndWithoutKeepSize) {
    struct Case {
        const char* what;
        void (*apply)(TRect<int>&);
        int left, top, width, height;
    } cases[] = {
        {"left keep", [](TRect<int>& r) { r.setLeft(10, true); }, 10, 0, 640, 480},
        {"left", [](TRect<int>& r) { r.setLeft(10); }, 10, 0, 630, 480},
        {"top keep", [](TRect<int>& r) { r.setTop(20, true); }, 0, 20, 640, 480},
        {"top", [](TRect<int>& r) { r.setTop(20); }, 0, 20, 640, 460},
        {"right keep", [](TRect<int>& r) { r.setRight(100, true); }, -539, 0, 640, 480},
        {"right", [](TRect<int>& r) { r.setRight(100); }, 0, 0, 101, 480},
        {"bottom keep", [](TRect<int>& r) { r.setBottom(100, true); }, 0, -379, 640, 480},
        {"bottom", [](TRect<int>& r) { r.setBottom(100); }, 0, 0, 640, 101},
        {"width", [](TRect<int>& r) { r.setWidth(10); }, 0, 0, 10, 480},
        {"height", [](TRect<int>& r) { r.setHeight(10); }, 0, 0, 640, 10},
    };
    // With keepSize the edge moves and the size stays, so setRight(100, true) gives left 100 - 639
    // = -539. Without it the opposite edge stays put, so setLeft(10) keeps the right edge at 639
    // and leaves width 630.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TRect<int> r(0, 0, 640, 480, true);
        c.apply(r);
        expectRect(r, c.left, c.top, c.width, c.height);
    }
}

TEST(Rect, SettersGoThroughVirtualSlots) {
    struct Clamped : TRect<int> {
        using TRect<int>::TRect;
        void setLeft(int value, bool keepSize) override {
            TRect<int>::setLeft(value < 0 ? 0 : value, keepSize);
        }
    };
    Clamped c(0, 0, 10, 10, true);
    TRect<int>& base = c;
    // The one-argument call resolves to the override, which clamps -5 to 0; with left already 0
    // the width stays 10.
    base.setLeft(-5);
    expectRect(base, 0, 0, 10, 10);
}

TEST(PointAndSize, HoldTwoValues) {
    TPoint<float> p(1.5f, -2.0f);
    p.setX(3.0f);
    EXPECT_FLOAT_EQ(p.getX(), 3.0f);
    EXPECT_FLOAT_EQ(p.getY(), -2.0f);
    TSize<int> s(4, 5);
    s.setHeight(6);
    EXPECT_EQ(s, TSize<int>(4, 6));
    EXPECT_EQ(TPoint<int>(), TPoint<int>(0, 0));
}
