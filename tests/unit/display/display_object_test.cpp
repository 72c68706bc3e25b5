/*
 * Checks how CDisplayObject tracks pending changes across the two passes of a frame, and also
 * checks cloning, bounds and outlines. Setters raise bits in the dirty word. update and draw move
 * the bits they handle into the consumed word, and clearDrawnFlags then takes consumed bits out of
 * the dirty word, so reading getDirtyFlags after a full frame shows what is still waiting. The
 * fixture's CTestContainer holds children, and the tests read its updates, draws and lastPassDirty
 * fields to see what each pass reached and handed down. CSizedObject gives the base class a box,
 * so extendBounds and appendOutline have corners to work on.
 */
#include "display/display_object.h"
#include "display_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace tolvane {
namespace {

using testing_display::CTestContainer;

// A sized object, so that bounds and outlines have something to work on.
class CSizedObject : public CDisplayObject {
public:
    // The size is fixed at construction, so only position, rotation and the matrix move the box.
    CSizedObject(float width, float height) : width(width), height(height) {}
    float getWidth() override { return width; }
    float getHeight() override { return height; }

private:
    float width, height;
};

// Runs the two passes of a frame as the stage does, with the clean-up after the draw.
void frame(IDisplayObject& object, const CMatrix2D& matrix = CMatrix2D(), float alpha = 1.0f) {
    object.update(matrix, alpha);
    object.draw(matrix, alpha);
    // Without this call the consumed bits would stay in the dirty word, and each test that reads
    // getDirtyFlags after frame depends on it.
    object.clearDrawnFlags();
}

TEST(DisplayObjectDirty, NewObjectBuildsItsMatrixInItsFirstPass) {
    CDisplayObject object;
    // A new object starts with 0x05 pending, the same bits that a scale or rotation change raises
    // in the table below.
    EXPECT_EQ(object.getDirtyFlags(), 0x05u);
    object.update(CMatrix2D(), 1.0f);
    // update consumes 0x01 and also 0x08, which was never raised, and leaves 0x04 for the draw
    // pass.
    EXPECT_EQ(object.getConsumedFlags(), 0x09u);
    object.clearDrawnFlags();
    // 0x05 with the consumed 0x09 taken out leaves 0x04 waiting for the draw.
    EXPECT_EQ(object.getDirtyFlags(), 0x04u);
    EXPECT_EQ(object.getConsumedFlags(), 0u);
    object.draw(CMatrix2D(), 1.0f);
    // The draw pass consumes the visibility bit, the drawn mask (content) and the pass mask (opacity).
    EXPECT_EQ(object.getConsumedFlags(), 0x0Eu);
    object.clearDrawnFlags();
    EXPECT_EQ(object.getDirtyFlags(), 0u);
}

// One row of a table test: a label for SCOPED_TRACE, a change applied to a settled object, and the
// dirty bits expected right after it.
struct SSetterCase {
    const char* name;
    std::function<void(CDisplayObject&)> change;
    uint32_t bits;
};

TEST(DisplayObjectDirty, SettersTable) {
    // Rows that set the stored value again (left 0, scale 1) or turn by 720 from 0 raise nothing.
    // A NaN left raises 0x01 because NaN never compares equal. Position and anchor raise 0x01
    // alone, while scale, rotation and mirroring add 0x04 as well.
    const SSetterCase cases[] = {
        {"left", [](CDisplayObject& o) { o.setLeft(1); }, 0x01},
        {"top", [](CDisplayObject& o) { o.setTop(1); }, 0x01},
        {"alpha", [](CDisplayObject& o) { o.setAlpha(0.5f); }, 0x02},
        {"anchor x", [](CDisplayObject& o) { o.setAnchorX(1); }, 0x01},
        {"anchor y", [](CDisplayObject& o) { o.setAnchorY(1); }, 0x01},
        {"x scale", [](CDisplayObject& o) { o.setXScale(2); }, 0x05},
        {"y scale", [](CDisplayObject& o) { o.setYScale(2); }, 0x05},
        {"rotate", [](CDisplayObject& o) { o.setRotate(10); }, 0x05},
        {"reverse x", [](CDisplayObject& o) { o.setReverseX(true); }, 0x05},
        {"reverse y", [](CDisplayObject& o) { o.setReverseY(true); }, 0x05},
        {"visible", [](CDisplayObject& o) { o.setVisible(false); }, 0x08},
        {"same left", [](CDisplayObject& o) { o.setLeft(0); }, 0},
        {"same scale", [](CDisplayObject& o) { o.setXScale(1); }, 0},
        {"rotate 720 from 0", [](CDisplayObject& o) { o.setRotate(720); }, 0},
        {"NaN left", [](CDisplayObject& o) { o.setLeft(NAN); }, 0x01},
        {"added bits", [](CDisplayObject& o) { o.addDirtyFlags(0x30); }, 0x30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CDisplayObject object;
        // A full frame first, so that the dirty word is empty and only this row's change shows.
        frame(object);
        ASSERT_EQ(object.getDirtyFlags(), 0u);
        c.change(object);
        EXPECT_EQ(object.getDirtyFlags(), c.bits);
    }
}

TEST(DisplayObjectDirty, NaNIsAlwaysAChange) {
    CDisplayObject object;
    object.setLeft(NAN);
    frame(object);
    // NaN over NaN still counts as a change, because NaN compares unequal to itself.
    object.setLeft(NAN);
    EXPECT_EQ(object.getDirtyFlags(), 0x01u);
}

TEST(DisplayObjectDirty, TransparentObjectWithOnlyAShapeChangeIsUnchanged) {
    CDisplayObject object;
    object.setAlpha(0);
    // The initial 0x05 plus 0x02 from the alpha change.
    EXPECT_EQ(object.getDirtyFlags(), 0x07u);
    frame(object);
    EXPECT_EQ(object.getDirtyFlags(), 0u);
    object.addDirtyFlags(0x04);
    // At alpha 0 a content-only bit is not reported.
    EXPECT_EQ(object.getDirtyFlags(), 0u);
    object.addDirtyFlags(0x01);
    // The 0x04 added earlier was held, not dropped: it shows again together with 0x01 once the
    // matrix bit makes the change visible.
    EXPECT_EQ(object.getDirtyFlags(), 0x05u);
}

// Scaled to nothing, an object and what it holds take no part in the passes; its own change shows once (a
// pass deals with it), and the changes below it wait until it is scaled back.
TEST(DisplayObjectPasses, NonPositiveScaleSkipsTheSubtreeAndShowsItsChangeOnce) {
    // Zero, negative and NaN scales all count as not positive.
    for (float scale : {0.0f, -1.0f, NAN}) {
        SCOPED_TRACE(scale);
        auto parent = std::make_shared<CTestContainer>();
        auto child = std::make_shared<CTestContainer>();
        parent->children.push_back(child);
        frame(*parent);
        parent->setYScale(scale);
        EXPECT_EQ(parent->getDirtyFlags(), 0x05u);
        frame(*parent);
        // The first frame gave one update and one draw; the frame after the scale change reaches
        // neither hook, on the parent or on the child.
        EXPECT_EQ(parent->updates + parent->draws, 2);
        EXPECT_EQ(child->updates + child->draws, 2);
        EXPECT_EQ(parent->getDirtyFlags(), 0u);
        child->setAlpha(0.5f);
        // The child's alpha change is held and not reported up while its parent is scaled to
        // nothing.
        EXPECT_FALSE(parent->isDirty());
        parent->setYScale(1.0f);
        // 0x05 from the scale change, plus the 0x02 of the child's held alpha change, now visible.
        EXPECT_EQ(parent->getDirtyFlags(), 0x07u);
        frame(*parent);
        // Scaling back brings exactly one more draw of the child.
        EXPECT_EQ(child->draws, 2);
        EXPECT_EQ(parent->getDirtyFlags(), 0u);
    }
}

// The rules of what shows hold for an object whatever it draws through it, and the yes-or-no query agrees
// with the bits: a part's change shows only while the object shows its parts.
TEST(DisplayObjectDirty, AnObjectThatShowsNothingOfItsPartsReportsNothingOfThem) {
    // The bits column is what the parent reports after its grandchild moves. Only the shown parent
    // passes the 0x01 up.
    const SSetterCase cases[] = {
        {"shown", [](CDisplayObject&) {}, 0x01},
        {"hidden", [](CDisplayObject& o) { o.setVisible(false); }, 0},
        {"scaled to nothing", [](CDisplayObject& o) { o.setXScale(0); }, 0},
        {"transparent", [](CDisplayObject& o) { o.setAlpha(0); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CTestContainer parent;
        auto child = std::make_shared<CTestContainer>();
        auto grandchild = std::make_shared<CDisplayObject>();
        parent.children.push_back(child);
        child->children.push_back(grandchild);
        frame(parent);
        c.change(parent);
        // This frame settles the row's change, so that the grandchild's move is the only thing
        // pending.
        frame(parent);
        ASSERT_EQ(parent.getDirtyFlags(), 0u);
        grandchild->setLeft(3.0f);
        EXPECT_EQ(parent.getDirtyFlags(), c.bits);
        EXPECT_EQ(parent.isDirty(), c.bits != 0);
    }
}

TEST(DisplayObjectPasses, InvisibleObjectRebuildsItsMatrixButIsNotCalled) {
    CTestContainer object;
    object.setVisible(false);
    object.update(CMatrix2D(1, 0, 30, 0, 1, 0), 1.0f);
    EXPECT_EQ(object.updates, 0);
    // The matrix is still rebuilt while hidden, and c carries the 30 translation handed in.
    EXPECT_EQ(object.getWorldMatrix().c, 30.0f);
    EXPECT_EQ(object.getConsumedFlags(), 0x09u);
    object.clearDrawnFlags();
    object.draw(CMatrix2D(1, 0, 30, 0, 1, 0), 1.0f);
    EXPECT_EQ(object.draws, 0);
    // The content was not dealt with: it waits, unreported while nothing shows it, for the object to show
    // again.
    EXPECT_EQ(object.getDirtyFlags(), 0u);
    object.setVisible(true);
    // The visibility bit plus the content bit 0x04 that was held while hidden.
    EXPECT_EQ(object.getDirtyFlags(), 0x0Cu);
    object.draw(CMatrix2D(1, 0, 30, 0, 1, 0), 1.0f);
    // The draw hook now sees both bits at once.
    EXPECT_EQ(object.lastPassDirty, 0x0Cu);
}

TEST(DisplayObjectPasses, ParentChangesReachTheChildsPass) {
    auto parent = std::make_shared<CTestContainer>();
    auto child = std::make_shared<CTestContainer>();
    parent->children.push_back(child);
    frame(*parent);
    // A second frame, so that the child's first-frame bits no longer show in lastPassDirty.
    frame(*parent);
    EXPECT_EQ(child->lastPassDirty, 0u);

    parent->setLeft(7);
    parent->update(CMatrix2D(), 1.0f);
    // The parent's move reaches the child's update as 0x01, and the child's world matrix takes on
    // the 7 translation.
    EXPECT_EQ(child->lastPassDirty, 0x01u);
    EXPECT_EQ(child->getWorldMatrix(), CMatrix2D(1, 0, 7, 0, 1, 0));
    // The child's own dirty word is not changed by what its parent did.
    EXPECT_EQ(child->getDirtyFlags(), 0u);
    parent->clearDrawnFlags();
    parent->draw(CMatrix2D(), 1.0f);
    // The draw pass hands the child nothing, because update already consumed the move.
    EXPECT_EQ(child->lastPassDirty, 0u);
    parent->clearDrawnFlags();

    parent->setXScale(2);
    parent->update(CMatrix2D(), 1.0f);
    // The scale change reaches the child as 0x05; the child's world matrix joins the scale of 2
    // with the left of 7 set earlier.
    EXPECT_EQ(child->lastPassDirty, 0x05u);
    EXPECT_EQ(child->getWorldMatrix(), CMatrix2D(2, 0, 7, 0, 1, 0));
}

TEST(DisplayObjectPasses, TinyParentMovesDoNotCount) {
    CTestContainer object;
    frame(object);
    // A translation of 1e-7 from the identity is treated as no move at all.
    object.update(CMatrix2D(1, 0, 1e-7f, 0, 1, 0), 1.0f);
    EXPECT_EQ(object.lastPassDirty, 0u);
    object.update(CMatrix2D(1, 0, 2e-7f, 0, 1, 0), 1.0f);
    // A translation of 2e-7 counts as a move and is reported as 0x01.
    EXPECT_EQ(object.lastPassDirty, 0x01u);
}

TEST(DisplayObjectPasses, AlphaMultipliesDownTheTree) {
    class CAlphaProbe : public CDisplayObject {
    public:
        float seen = -1;
        // Records the opacity that reaches the hook, so the product down the tree can be checked.
        void onDraw(const CMatrix2D&, float passAlpha, uint32_t) override { seen = passAlpha; }
    };
    auto parent = std::make_shared<CTestContainer>();
    auto child = std::make_shared<CAlphaProbe>();
    parent->children.push_back(child);
    parent->setAlpha(0.5f);
    child->setAlpha(0.5f);
    parent->draw(CMatrix2D(), 0.8f);
    // 0.8 from the caller, times the parent's 0.5, times the child's 0.5, gives 0.2.
    EXPECT_FLOAT_EQ(child->seen, 0.2f);
}

TEST(DisplayObjectPasses, NearlyTransparentDrawConsumesOpacityButNotContent) {
    CTestContainer object;
    object.update(CMatrix2D(), 1.0f);
    object.clearDrawnFlags();
    object.setAlpha(1e-8f);
    object.draw(CMatrix2D(), 1.0f);
    EXPECT_EQ(object.draws, 0);
    // 0x02 (opacity) and 0x08 (visibility) are consumed; the hook is not called, so 0x04 stays.
    EXPECT_EQ(object.getConsumedFlags(), 0x0Au);
    object.clearDrawnFlags();
    // After update and clear only 0x04 was pending. setAlpha added 0x02, and that is consumed
    // again here.
    EXPECT_EQ(object.getDirtyFlags(), 0x04u);
}

TEST(DisplayObjectClone, CopiesEveryField) {
    CDisplayObject object;
    object.setLeft(3);
    object.setRotate(45);
    object.setReverseY(true);
    object.setAlpha(0.25f);
    object.update(CMatrix2D(1, 0, 5, 0, 1, 6), 1.0f);
    // clone(true) copies state as well as settings, including the world matrix and both flag
    // words.
    auto copy = std::dynamic_pointer_cast<CDisplayObject>(object.clone(true));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->getLeft(), 3.0f);
    EXPECT_EQ(copy->getRotate(), 45.0f);
    EXPECT_TRUE(copy->getReverseY());
    EXPECT_EQ(copy->getAlpha(), 0.25f);
    EXPECT_EQ(copy->getWorldMatrix(), object.getWorldMatrix());
    EXPECT_EQ(copy->getDirtyFlags(), object.getDirtyFlags());
    EXPECT_EQ(copy->getConsumedFlags(), object.getConsumedFlags());

    auto fresh = std::dynamic_pointer_cast<CDisplayObject>(object.clone(false));
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->getLeft(), 0.0f);
    // clone(false) gives an object in its starting state, with left 0 and the 0x05 of a new
    // object.
    EXPECT_EQ(fresh->getDirtyFlags(), 0x05u);
}

TEST(DisplayObjectBounds, ExtendBoundsMovesOnlyTheEdgesThatThePointsPass) {
    CSizedObject object(10, 4);
    object.setLeft(20);
    object.setTop(30);
    // A single point at (5, 5): the corners (20, 30) to (29, 33) only push right and bottom.
    TRect<float> rect(5, 5, 5, 5, false);
    // The right edge is left + width - 1, so a box of 10 by 4 at (20, 30) ends at (29, 33).
    object.extendBounds(rect, CMatrix2D(), false);
    EXPECT_EQ(rect.getLeft(), 5.0f);
    EXPECT_EQ(rect.getTop(), 5.0f);
    EXPECT_EQ(rect.getRight(), 29.0f);
    EXPECT_EQ(rect.getBottom(), 33.0f);

    // A quarter turn about the corner: the corners land at (20, 30), (20, 39), (17, 39), (17, 30).
    object.setRotate(90);
    TRect<float> around(100, 100, 100, 100, false);
    object.extendBounds(around, CMatrix2D(), false);
    EXPECT_EQ(around.getLeft(), 17.0f);
    EXPECT_EQ(around.getTop(), 30.0f);
    // The start rect lies to the right and below, so only its left and top move.
    EXPECT_EQ(around.getRight(), 100.0f);
    EXPECT_EQ(around.getBottom(), 100.0f);

    // A final matrix is used as it is.
    TRect<float> final(0, 0, 0, 0, false);
    // The object's own left, top and rotation are ignored. The box starts at the origin and shifts
    // to -50..-41 across and 0..3 down, which moves only left and bottom.
    object.extendBounds(final, CMatrix2D(1, 0, -50, 0, 1, 0), true);
    EXPECT_EQ(final.getLeft(), -50.0f);
    EXPECT_EQ(final.getRight(), 0.0f);
    EXPECT_EQ(final.getBottom(), 3.0f);
}

TEST(DisplayObjectBounds, OutlineIsTheClosedClockwiseQuad) {
    CSizedObject object(10, 4);
    object.setLeft(20);
    object.setTop(30);
    TOutlineList list;
    // Each call adds one polygon; the outer ring starts at the top-left corner and repeats it at
    // the end to close.
    object.appendOutline(list, CMatrix2D(), false);
    ASSERT_EQ(list.size(), 1u);
    const auto& ring = list[0].outer();
    ASSERT_EQ(ring.size(), 5u);
    const float expected[5][2] = {{20, 30}, {29, 30}, {29, 33}, {20, 33}, {20, 30}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(ring[size_t(i)].x(), expected[i][0]);
        EXPECT_EQ(ring[size_t(i)].y(), expected[i][1]);
    }
    // A plain box has no holes.
    EXPECT_TRUE(list[0].inners().empty());
}

TEST(DisplayObjectBounds, ZeroSizeAddsNothing) {
    // A zero width and a zero height are each enough to add nothing.
    for (auto size : {std::pair<float, float>{0, 5}, {5, 0}}) {
        CSizedObject object(size.first, size.second);
        object.setLeft(50);
        TRect<float> rect(0, 0, 0, 0, false);
        object.extendBounds(rect, CMatrix2D(), false);
        EXPECT_EQ(rect.getRight(), 0.0f);
        TOutlineList list;
        object.appendOutline(list, CMatrix2D(), false);
        EXPECT_TRUE(list.empty());
    }
    // A plain CDisplayObject, with no size overridden, adds no outline either.
    CDisplayObject plain;
    TOutlineList list;
    plain.appendOutline(list, CMatrix2D(), false);
    EXPECT_TRUE(list.empty());
}

} // namespace
} // namespace tolvane
