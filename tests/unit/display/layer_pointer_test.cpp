/*
 * Checks how a layer decides that the pointer is over it and which pointer events its update pass
 * raises. The fixture owns a fake pointer, a small RAM target that builds layers from test
 * surfaces, and a list that the installed handlers append event names to. Hit tests move the
 * pointer and call hitTest on a layer whose world matrix an earlier update set. Event tests run
 * frame(), which moves the pointer, sets the button state and runs one update. Expected results
 * are either per-position tables checked in a loop or the whole ordered list of event names.
 */
#include "display/layer.h"
#include "display_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tolvane {
namespace {

using namespace testing_display;

class LayerPointer : public ::testing::Test {
protected:
    CFakePointer pointer; // registered before any layer is made
    SRamTarget ram{32, 32, kSurfaceFormatOpaque, 0};
    // Filled by the handlers record() installs, in the order they run, so a test can compare the
    // full sequence of events.
    std::vector<std::string> events;

    void record(CLayer& layer, std::initializer_list<int> kinds) {
        // Indexed by the event kind number, so this order must follow the numbering of the kinds
        // and every kind passed must lie in 0..5.
        static const char* const names[] = {"click", "rollover", "rollout", "dragin", "drag", "dragout"};
        // Each handler captures its own kind, so one lambda body serves every event.
        for (int kind : kinds) layer.setEventHandler(kind, [this, kind] { events.push_back(names[kind]); });
    }
    // One update pass at a pointer position, as the stage runs it.
    void frame(CLayer& layer, int x, int y, bool down = false, bool pushed = false, bool click = false) {
        pointer.moveTo(x, y);
        pointer.buttons(down, pushed, click);
        layer.update(CMatrix2D(), 1.0f);
        layer.clearDrawnFlags();
    }
    // Only moves the pointer; the hit test uses the world matrix the last update left, so a test
    // that changes placement must update first.
    bool hitAt(CLayer& layer, int x, int y) {
        pointer.moveTo(x, y);
        return layer.hitTest();
    }
};

// One pointer position and whether hitTest is expected to report the layer there.
struct SHitCase {
    int x, y;
    bool hit;
};

TEST_F(LayerPointer, RectangleEdges) {
    // Colour 0 makes every pixel fully transparent, so the edges tested are those of the rectangle
    // alone, not of its picture.
    auto layer = ram.layer(filledSurface(10, 10, kSurfaceFormatAlpha, 0));
    layer->setLeft(5);
    layer->setTop(5);
    // A 10-pixel layer at (5, 5) covers pixels 5 through 14 on each axis.
    layer->update(CMatrix2D(), 1.0f);
    // The pixel centre is tested: (5, 5) maps to local (0.5, 0.5), (14, 14) to (9.5, 9.5).
    const SHitCase cases[] = {{5, 5, true},    {4, 5, false},   {5, 4, false}, {14, 14, true},
                              {15, 14, false}, {14, 15, false}, {9, 9, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
        // Threshold 0: transparent pixels count too.
        EXPECT_EQ(hitAt(*layer, c.x, c.y), c.hit);
    }
}

TEST_F(LayerPointer, TurnedAndScaledLayersAreHitWhereTheyAreDrawn) {
    // 10 x 4 turned a quarter clockwise about its corner at (20, 0): it covers x 16..19, y 0..9.
    auto turned = ram.layer(filledSurface(10, 4, kSurfaceFormatAlpha, 0));
    turned->setLeft(20);
    turned->setRotate(90);
    turned->update(CMatrix2D(), 1.0f);
    // A layer point (u, v) lands at (20 - v, u). The centre (19.5, 2.5) gives v = 0.5 and u = 2.5,
    // which is inside. (15.5, 2.5) gives v = 4.5 and (19.5, 10.5) gives u = 10.5, both outside the
    // 10 x 4 surface.
    const SHitCase turnedCases[] = {{19, 2, true},  {16, 2, true}, {15, 2, false},
                                    {20, 2, false}, {19, 9, true}, {19, 10, false}};
    for (const auto& c : turnedCases) {
        SCOPED_TRACE(::testing::Message() << "turned " << c.x << "," << c.y);
        EXPECT_EQ(hitAt(*turned, c.x, c.y), c.hit);
    }

    // 4 x 4 scaled three times from (1, 1): it covers 1..12.
    auto scaled = ram.layer(filledSurface(4, 4, kSurfaceFormatAlpha, 0));
    scaled->setLeft(1);
    scaled->setTop(1);
    scaled->setXScale(3);
    scaled->setYScale(3);
    scaled->update(CMatrix2D(), 1.0f);
    // The local position is (centre - 1) / 3. Pixel 12 gives 3.83, inside the 4 pixels; pixel 13
    // gives 4.17 and pixel 0 gives -0.17, both outside.
    const SHitCase scaledCases[] = {{1, 1, true}, {0, 1, false}, {12, 12, true}, {13, 12, false}};
    for (const auto& c : scaledCases) {
        SCOPED_TRACE(::testing::Message() << "scaled " << c.x << "," << c.y);
        EXPECT_EQ(hitAt(*scaled, c.x, c.y), c.hit);
    }
}

TEST_F(LayerPointer, AlphaThreshold) {
    // The three pixels have alpha 0, 128 and 255.
    auto layer = ram.layer(surfaceOf(3, 1, kSurfaceFormatAlpha, {0x00FFFFFF, 0x80FFFFFF, 0xFF000000}));
    layer->update(CMatrix2D(), 1.0f);
    struct SCase {
        int threshold;
        bool hits[3];
    };
    // A pixel is hit when its alpha is at least the threshold: 128 still hits the middle pixel and
    // 129 does not. 256 lies above any alpha, so nothing is hit.
    const SCase cases[] = {
        {0, {true, true, true}},     {1, {false, true, true}},    {128, {false, true, true}},
        {129, {false, false, true}}, {255, {false, false, true}}, {256, {false, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.threshold);
        layer->setClickableThreshold(c.threshold);
        for (int x = 0; x < 3; ++x) EXPECT_EQ(hitAt(*layer, x, 0), c.hits[x]) << x;
    }
}

TEST_F(LayerPointer, OpaqueSurfaceIsSolidWhateverItsFourthByte) {
    // The fourth byte is 0, yet the opaque format counts every pixel as solid, so even the highest
    // threshold of 255 hits.
    auto layer = ram.layer(filledSurface(2, 1, kSurfaceFormatOpaque, 0x00123456));
    layer->setClickableThreshold(255);
    layer->update(CMatrix2D(), 1.0f);
    EXPECT_TRUE(hitAt(*layer, 1, 0));
}

TEST_F(LayerPointer, ClipShiftsThePixelTested) {
    auto layer = ram.layer(surfaceOf(4, 1, kSurfaceFormatAlpha, {0, 0xFF000000, 0, 0xFF000000}));
    // The clip starts at source column 1 and is two columns wide, so screen column 0 shows source
    // column 1.
    layer->setClip(TRect<float>(1, 0, 2, 1, true));
    // Threshold 1 turns the zero-alpha column into a miss, which shows which source column was
    // read.
    layer->setClickableThreshold(1);
    layer->update(CMatrix2D(), 1.0f);
    EXPECT_TRUE(hitAt(*layer, 0, 0));  // source column 1
    EXPECT_FALSE(hitAt(*layer, 1, 0)); // source column 2
    EXPECT_FALSE(hitAt(*layer, 2, 0)); // beyond the clip's width
}

TEST_F(LayerPointer, NoSurfaceIsNeverHit) {
    // Even at threshold 0, which hits transparent pixels, a layer with no surface is missed.
    auto layer = ram.layer(nullptr);
    layer->update(CMatrix2D(), 1.0f);
    EXPECT_FALSE(hitAt(*layer, 0, 0));
}

TEST_F(LayerPointer, ClickRolloverAndRollout) {
    auto layer = ram.layer(filledSurface(4, 4, kSurfaceFormatAlpha, 0xFF000000));
    layer->setLeft(10);
    record(*layer, {ILayer::kEventClick, ILayer::kEventRollover, ILayer::kEventRollout});
    // The layer spans x 10..13, so (0, 0) is outside and raises nothing.
    frame(*layer, 0, 0);
    EXPECT_TRUE(events.empty());
    // Entering gives one rollover; staying inside at (12, 1) gives no second one.
    frame(*layer, 11, 1);
    frame(*layer, 12, 1);
    // Button held, pressed and clicked over the layer raises the click.
    frame(*layer, 12, 1, true, true, true);
    // Leaving the layer in this pass raises the rollout.
    frame(*layer, 0, 0, false, false, true); // a click outside is nobody's
    // A further pass outside raises nothing more.
    frame(*layer, 0, 0);
    EXPECT_EQ(events, (std::vector<std::string>{"rollover", "click", "rollout"}));
}

TEST_F(LayerPointer, DisabledHandlersDoNotRun) {
    auto layer = ram.layer(filledSurface(4, 4, kSurfaceFormatAlpha, 0xFF000000));
    record(*layer, {ILayer::kEventClick, ILayer::kEventRollover});
    // The handler stays installed but is switched off; the rollover of the same pass still runs.
    layer->setEventEnabled(ILayer::kEventClick, false);
    frame(*layer, 1, 1, true, true, true);
    EXPECT_EQ(events, (std::vector<std::string>{"rollover"}));
}

TEST_F(LayerPointer, LayerWithoutHandlersNeverTests) {
    auto layer = ram.layer(filledSurface(4, 4, kSurfaceFormatAlpha, 0xFF000000));
    record(*layer, {ILayer::kEventDrag}); // not one of the three that ask for a test
    frame(*layer, 1, 1, true, true, true);
    // The pass reads no pixel at all, and the layer does not count the pointer as inside, though
    // the pointer sits over it.
    EXPECT_EQ(pointer.pixelReads, 0);
    EXPECT_FALSE(layer->isPointerInside());
}

TEST_F(LayerPointer, HiddenLayerNeitherRollsOutNorOverAgain) {
    auto layer = ram.layer(filledSurface(4, 4, kSurfaceFormatAlpha, 0xFF000000));
    record(*layer, {ILayer::kEventRollover, ILayer::kEventRollout});
    frame(*layer, 1, 1);
    // While hidden, moving raises no rollout, and showing the layer again under the pointer raises
    // no second rollover, so the inside state survives hiding.
    layer->setVisible(false);
    frame(*layer, 1, 1);
    frame(*layer, 2, 2);
    layer->setVisible(true);
    frame(*layer, 2, 2);
    EXPECT_EQ(events, (std::vector<std::string>{"rollover"}));
    // Leaving after the layer is shown again does raise the rollout.
    frame(*layer, 20, 20);
    EXPECT_EQ(events, (std::vector<std::string>{"rollover", "rollout"}));
}

TEST_F(LayerPointer, RolloutHandlerInstalledUnderThePointerReportsLeaving) {
    auto layer = ram.layer(filledSurface(4, 4, kSurfaceFormatAlpha, 0xFF000000));
    layer->update(CMatrix2D(), 1.0f);
    pointer.moveTo(1, 1);
    record(*layer, {ILayer::kEventRollout});
    // No frame has run since the handler was installed, yet the pointer already counts as inside,
    // so the first pass outside reports leaving.
    EXPECT_TRUE(layer->isPointerInside());
    frame(*layer, 20, 20);
    EXPECT_EQ(events, (std::vector<std::string>{"rollout"}));
}

TEST_F(LayerPointer, DragMovesTheLayerAndEndsOnRelease) {
    auto layer = ram.layer(filledSurface(4, 4, kSurfaceFormatAlpha, 0xFF000000));
    layer->setLeft(5);
    layer->setTop(5);
    layer->setDraggable(true);
    record(*layer, {ILayer::kEventClick, ILayer::kEventDragIn, ILayer::kEventDrag, ILayer::kEventDragOut});
    layer->update(CMatrix2D(), 1.0f);

    // Pressed at (7, 7), 2 pixels right of and below the layer's corner; only dragin is raised, no
    // click.
    frame(*layer, 7, 7, true, true, true);
    EXPECT_EQ(events, (std::vector<std::string>{"dragin"}));
    // The layer keeps that offset: pointer (10, 12) minus (2, 2) places it at (8, 10).
    frame(*layer, 10, 12, true);
    EXPECT_EQ(layer->getLeft(), 8.0f);
    EXPECT_EQ(layer->getTop(), 10.0f);
    // Shown at the new place in this frame already, and hit there.
    EXPECT_EQ(layer->getWorldMatrix().c, 8.0f);
    EXPECT_EQ(layer->getWorldMatrix().f, 10.0f);
    // The hit test uses the new place: pixel 8 is the layer's first column and pixel 7 now lies to
    // its left.
    EXPECT_TRUE(hitAt(*layer, 8, 10));
    EXPECT_FALSE(hitAt(*layer, 7, 10));
    // Released far outside the layer: the last move and the end of the drag.
    frame(*layer, 25, 7, false, false, true);
    // (25, 7) minus (2, 2) gives (23, 5); the release pass applies this last move but raises
    // dragout instead of another drag.
    EXPECT_EQ(layer->getLeft(), 23.0f);
    EXPECT_EQ(layer->getTop(), 5.0f);
    // After the drag has ended, moving the pointer leaves the layer where it is.
    frame(*layer, 26, 7);
    EXPECT_EQ(layer->getLeft(), 23.0f);
    // A click on a draggable layer never is a click event.
    EXPECT_EQ(events, (std::vector<std::string>{"dragin", "drag", "dragout"}));
}

TEST_F(LayerPointer, DragAreaBoundsBothAxesOnceAnyEdgeIsSet) {
    auto layer = ram.layer(filledSurface(4, 4, kSurfaceFormatAlpha, 0xFF000000));
    layer->setLeft(5);
    layer->setTop(5);
    layer->setDraggable(true);
    // Only the width is set; the zero height still bounds the vertical axis to 0..0.
    layer->setDragArea(TRect<float>(0, 0, 100, 0, false));
    layer->update(CMatrix2D(), 1.0f);
    // The press at (6, 6) puts the pointer 1 pixel into the layer on each axis.
    frame(*layer, 6, 6, true, true);
    frame(*layer, 30, 20, true);
    // Pointer (30, 20) would put the layer at (29, 19); the zero height holds the top at 0.
    EXPECT_EQ(layer->getLeft(), 29.0f);
    EXPECT_EQ(layer->getTop(), 0.0f);
    frame(*layer, -30, 20, true);
    // The left would be -31 and is held at the bound 0.
    EXPECT_EQ(layer->getLeft(), 0.0f);

    // With every edge 0 the area bounds nothing and the layer follows freely: 200 - 1 = 199.
    layer->setDragArea(TRect<float>(0, 0, 0, 0, false));
    frame(*layer, 200, 200, true);
    EXPECT_EQ(layer->getLeft(), 199.0f);
    EXPECT_EQ(layer->getTop(), 199.0f);
}

TEST_F(LayerPointer, BeginDragNeedsADraggableLayer) {
    auto layer = ram.layer(filledSurface(4, 4, kSurfaceFormatAlpha, 0xFF000000));
    record(*layer, {ILayer::kEventDragIn});
    pointer.moveTo(1, 1);
    // On a layer that is not draggable, beginDrag raises nothing.
    layer->beginDrag();
    EXPECT_TRUE(events.empty());
    layer->setDraggable(true);
    layer->beginDrag();
    EXPECT_EQ(events, (std::vector<std::string>{"dragin"}));
}

} // namespace
} // namespace tolvane
