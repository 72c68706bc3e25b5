/*
 * Checks CMatrix2D's affine arithmetic and how CDisplayObject builds its local and world matrices
 * from position, anchor, scale, rotation and mirroring. A matrix maps a point as x' = a·x + b·y +
 * c and y' = d·x + e·y + f, so c and f carry the translation. Most checks compare whole matrices
 * with EXPECT_EQ, so near-zero residues from trigonometry and inversion are expected as exact
 * zeros.
 */
#include "display/display_object.h"
#include "display/matrix_2d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace tolvane {
namespace {

// Compares element by element within a few float ulps, for results that pass through rounding.
void expectMatrix(const CMatrix2D& m, float a, float b, float c, float d, float e, float f) {
    EXPECT_FLOAT_EQ(m.a, a);
    EXPECT_FLOAT_EQ(m.b, b);
    EXPECT_FLOAT_EQ(m.c, c);
    EXPECT_FLOAT_EQ(m.d, d);
    EXPECT_FLOAT_EQ(m.e, e);
    EXPECT_FLOAT_EQ(m.f, f);
}

TEST(Matrix2D, DefaultIsIdentityAndMapsPoints) {
    CMatrix2D m;
    expectMatrix(m, 1, 0, 0, 0, 1, 0);
    const CMatrix2D t(2, 3, 4, 5, 6, 7);
    // For t = (2, 3, 4, 5, 6, 7), the point (1, 10) maps to x = 2 + 30 + 4 = 36 and y = 5 + 60 + 7
    // = 72.
    EXPECT_FLOAT_EQ(t.mapX(1, 10), 2 * 1 + 3 * 10 + 4);
    EXPECT_FLOAT_EQ(t.mapY(1, 10), 5 * 1 + 6 * 10 + 7);
}

struct SInverseCase {
    const char* name;
    CMatrix2D m;
    CMatrix2D expected;
};

TEST(Matrix2D, InverseTable) {
    // For the quarter turn, det = 0·0 - (-1)·1 = 1, so b' = -b = 1, d' = -d = -1, a' = e' = 0 and
    // f' = c·d - a·f = 20.
    const SInverseCase cases[] = {
        {"identity", CMatrix2D(), CMatrix2D()},
        // det 8: a' = 4/8, c' = (0*20 - 4*10)/8, e' = 2/8, f' = (0*10 - 2*20)/8.
        {"scale and move", CMatrix2D(2, 0, 10, 0, 4, 20), CMatrix2D(0.5f, 0, -5, 0, 0.25f, -5)},
        // A quarter turn inverts to the opposite quarter turn.
        {"quarter turn", CMatrix2D(0, -1, 20, 1, 0, 0), CMatrix2D(0, 1, 0, -1, 0, 20)},
        // det 0: the matrix itself.
        {"singular", CMatrix2D(1, 2, 3, 2, 4, 5), CMatrix2D(1, 2, 3, 2, 4, 5)},
        {"all zero", CMatrix2D(0, 0, 0, 0, 0, 0), CMatrix2D(0, 0, 0, 0, 0, 0)},
        // c' = -1e-8 is a residue and becomes exactly 0.
        {"residue cleared", CMatrix2D(1, 0, 1e-8f, 0, 1, 0), CMatrix2D()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CMatrix2D inverse = CMatrix2D::inverse(c.m);
        EXPECT_EQ(inverse, c.expected);
    }
}

TEST(Matrix2D, InverseUndoesTheMatrix) {
    CMatrix2D m;
    m.translate(13, -7);
    m.rotate(30);
    m.scale(2, 0.5f);
    const CMatrix2D inverse = CMatrix2D::inverse(m);
    // The tolerance absorbs the rounding of the 30-degree terms across the round trip.
    const float x = m.mapX(3, 4), y = m.mapY(3, 4);
    EXPECT_NEAR(inverse.mapX(x, y), 3, 1e-4);
    EXPECT_NEAR(inverse.mapY(x, y), 4, 1e-4);
}

TEST(Matrix2D, QuarterAndHalfTurnsAreExactPermutations) {
    // cos 90 in single precision is about -4.4e-8 and sin 180 about -8.7e-8: both are cleared.
    CMatrix2D quarter;
    quarter.rotate(90);
    EXPECT_EQ(quarter, CMatrix2D(0, -1, 0, 1, 0, 0));
    CMatrix2D half;
    half.rotate(180);
    EXPECT_EQ(half, CMatrix2D(-1, 0, 0, 0, -1, 0));
    CMatrix2D threeQuarters;
    // -90 degrees gives the transpose of the +90 result.
    threeQuarters.rotate(-90);
    EXPECT_EQ(threeQuarters, CMatrix2D(0, 1, 0, -1, 0, 0));
    CMatrix2D thirty;
    thirty.rotate(30);
    // Angles are in degrees, with the cosine in a and the sine in d.
    EXPECT_NEAR(thirty.a, std::cos(M_PI / 6), 1e-6);
    EXPECT_NEAR(thirty.d, std::sin(M_PI / 6), 1e-6);
}

TEST(Matrix2D, MirrorWithoutAxesChangesNothing) {
    CMatrix2D m(1, 1e-9f, 0, 0, 1, 0); // a residue the other steps would clear
    m.mirror(false, false);
    EXPECT_EQ(m.b, 1e-9f);
    // A real mirror negates a, and the clearing step then drops the 1e-9 in b.
    m.mirror(true, false);
    EXPECT_EQ(m, CMatrix2D(-1, 0, 0, 0, 1, 0));
}

struct SLocalCase {
    const char* name;
    float left, top, anchorX, anchorY, xScale, yScale, rotate;
    bool reverseX, reverseY;
    CMatrix2D expected;
};

TEST(DisplayObjectTransform, LocalTransformTable) {
    // Worked case: scaling by (2, 3) about (1, 1) gives x' = 2(x - 1) + 1 = 2x - 1 and y' = 3y -
    // 2, and mirroring x about 4 gives x' = 8 - x.
    const SLocalCase cases[] = {
        {"position", 10, 20, 0, 0, 1, 1, 0, false, false, CMatrix2D(1, 0, 10, 0, 1, 20)},
        // Rotation about (5, 5): the corner (0, 0) lands at (10, 0).
        {"quarter turn about anchor", 0, 0, 5, 5, 1, 1, 90, false, false, CMatrix2D(0, -1, 10, 1, 0, 0)},
        {"scale about anchor", 0, 0, 1, 1, 2, 3, 0, false, false, CMatrix2D(2, 0, -1, 0, 3, -2)},
        {"mirror x about anchor", 0, 0, 4, 0, 1, 1, 0, true, false, CMatrix2D(-1, 0, 8, 0, 1, 0)},
        {"mirror y", 3, 0, 0, 2, 1, 1, 0, false, true, CMatrix2D(1, 0, 3, 0, -1, 4)},
        // Scale after rotation: the scaled local axes turn.
        {"turn, scale, move", 100, 50, 0, 0, 2, 3, 90, false, false, CMatrix2D(0, -3, 100, 2, 0, 50)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CDisplayObject object;
        object.setLeft(c.left);
        object.setTop(c.top);
        object.setAnchorX(c.anchorX);
        object.setAnchorY(c.anchorY);
        object.setXScale(c.xScale);
        object.setYScale(c.yScale);
        object.setRotate(c.rotate);
        object.setReverseX(c.reverseX);
        object.setReverseY(c.reverseY);
        CMatrix2D m;
        object.applyLocalTransform(m);
        EXPECT_EQ(m, c.expected);
        // An update with an identity parent must give the same matrix as applyLocalTransform.
        object.update(CMatrix2D(), 1.0f);
        EXPECT_EQ(object.getWorldMatrix(), c.expected);
    }
}

TEST(DisplayObjectTransform, WorldMatrixFollowsTheParent) {
    CDisplayObject object;
    object.setLeft(5);
    CMatrix2D parent;
    parent.translate(100, 0);
    parent.scale(2, 2);
    object.update(parent, 1.0f);
    // World = parent × local, so the local move of 5 is scaled too: x' = 2(x + 5) + 100 = 2x +
    // 110.
    EXPECT_EQ(object.getWorldMatrix(), CMatrix2D(2, 0, 110, 0, 2, 0));
}

struct SRotateCase {
    float given;
    float stored;
};

TEST(DisplayObjectTransform, RotationIsReducedTowardZero) {
    // The remainder keeps the input's sign, as fmod does. 1e10 is exact in float, and 1e10 -
    // 27777777·360 = 280.
    const SRotateCase cases[] = {{370.5f, 10.5f}, {-725.0f, -5.0f}, {720.0f, 0.0f},     {-30.0f, -30.0f},
                                 {360.0f, 0.0f},  {359.5f, 359.5f}, {-359.5f, -359.5f}, {1e10f, 280.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        CDisplayObject object;
        object.setRotate(c.given);
        EXPECT_EQ(object.getRotate(), c.stored);
        EXPECT_GT(object.getRotate(), -360.0f);
        EXPECT_LT(object.getRotate(), 360.0f);
    }
}

} // namespace
} // namespace tolvane
