/*
 * Checks CLayer's own model without drawing to a screen: sizes taken from the surface or clip,
 * which masks are accepted, which dirty bits each setter raises and which a draw pass consumes,
 * event-kind bounds, cloning, and creation by the software renderer. Layers come from the
 * SRamTarget fixture, and settledLayer gives the setter tests a layer whose dirty word starts at
 * zero, so each expected value is exactly what that test's own change added. Bits are compared as
 * raw numbers; the setter table is where each bit's setters can be read off.
 */
#include "display/layer.h"
#include "display_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tolvane {
namespace {

using namespace testing_display;

// A layer whose dirty word has been cleared by one full frame.
std::shared_ptr<CLayer> settledLayer(SRamTarget& ram, std::shared_ptr<ISurface> surface) {
    auto layer = ram.layer(std::move(surface));
    // One update pass and one draw pass, each followed by clearDrawnFlags, remove the bits a new
    // layer starts with; if any remain, the EXPECT fails the calling test.
    layer->update(CMatrix2D(), 1.0f);
    layer->clearDrawnFlags();
    layer->draw(CMatrix2D(), 1.0f);
    layer->clearDrawnFlags();
    EXPECT_EQ(layer->getDirtyFlags(), 0u);
    return layer;
}

TEST(LayerModel, SizeComesFromTheSurfaceOrTheClip) {
    SRamTarget ram(4, 4, kSurfaceFormatOpaque, 0);
    auto layer = ram.layer(nullptr);
    layer->setLeft(10);
    layer->setTop(20);
    // With no surface the size is zero, and right and bottom stay 0 instead of following left and
    // top.
    EXPECT_EQ(layer->getWidth(), 0.0f);
    EXPECT_EQ(layer->getHeight(), 0.0f);
    EXPECT_EQ(layer->getRight(), 0.0f);
    EXPECT_EQ(layer->getBottom(), 0.0f);

    layer->setSurface(filledSurface(8, 6, kSurfaceFormatAlpha, 0));
    EXPECT_EQ(layer->getWidth(), 8.0f);
    EXPECT_EQ(layer->getHeight(), 6.0f);
    // Right and bottom are inclusive: 10 + 8 - 1 = 17 and 20 + 6 - 1 = 25.
    EXPECT_EQ(layer->getRight(), 17.0f);
    EXPECT_EQ(layer->getBottom(), 25.0f);

    layer->setClip(TRect<float>(2, 1, 4, 3, true));
    // The clip's size, 4 by 3, replaces the surface's, so right becomes 10 + 4 - 1 = 13.
    EXPECT_EQ(layer->getWidth(), 4.0f);
    EXPECT_EQ(layer->getHeight(), 3.0f);
    EXPECT_EQ(layer->getRight(), 13.0f);
}

TEST(LayerModel, MaskIsTakenOnlyWhenItFitsTheSurface) {
    SRamTarget ram(4, 4, kSurfaceFormatOpaque, 0);
    const auto gray4x2 = filledSurface(4, 2, kSurfaceFormatGray, 0);
    struct SCase {
        const char* name;
        std::shared_ptr<ISurface> surface;
        std::shared_ptr<ISurface> mask;
        bool taken;
    };
    // The table pins these rules: a mask needs a surface, must itself be gray, must match the
    // surface's width and height, and is refused by a gray surface, while alpha and opaque
    // surfaces take it.
    const SCase cases[] = {
        {"no surface", nullptr, gray4x2, false},
        {"32-bit mask", filledSurface(4, 2, kSurfaceFormatAlpha, 0),
         filledSurface(4, 2, kSurfaceFormatAlpha, 0), false},
        {"other width", filledSurface(5, 2, kSurfaceFormatAlpha, 0), gray4x2, false},
        {"other height", filledSurface(4, 3, kSurfaceFormatOpaque, 0), gray4x2, false},
        {"gray surface", filledSurface(4, 2, kSurfaceFormatGray, 0), gray4x2, false},
        {"alpha surface", filledSurface(4, 2, kSurfaceFormatAlpha, 0), gray4x2, true},
        {"opaque surface", filledSurface(4, 2, kSurfaceFormatOpaque, 0), gray4x2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto layer = ram.layer(c.surface);
        layer->setMaskSurface(c.mask);
        // The pointer comparison must match taken both ways, and a refused mask leaves no mask at
        // all.
        EXPECT_EQ(layer->getMaskSurface() == c.mask, c.taken);
        if (!c.taken) {
            EXPECT_FALSE(layer->getMaskSurface());
        }
    }

    auto layer = ram.layer(filledSurface(4, 2, kSurfaceFormatAlpha, 0));
    layer->setMaskSurface(gray4x2);
    // A mask that does not fit is ignored and does not drop the one already taken.
    layer->setMaskSurface(filledSurface(3, 2, kSurfaceFormatGray, 0));
    EXPECT_EQ(layer->getMaskSurface(), gray4x2);
    // A new surface drops the mask even at the same size and format.
    layer->setSurface(filledSurface(4, 2, kSurfaceFormatAlpha, 0));
    EXPECT_FALSE(layer->getMaskSurface());
}

struct SLayerSetterCase {
    const char* name;
    std::function<void(CLayer&)> change;
    uint32_t bits;
};

TEST(LayerModel, SettersAndTheirDirtyBits) {
    const ILayer::TShaderConstants constants = {{"gain", {1.0f, 2.0f}}};
    const auto texture = filledSurface(1, 1, kSurfaceFormatAlpha, 0);
    // The zero cases show the defaults (all-zero clip, mode 0, multiply 0xFFFFFF, threshold -1,
    // empty constants), and setting them again raises nothing. Mode 3 raises the mode bit 0x10
    // plus the colour-key bit 0x20. Shader textures mark even when empty, and the click, drag and
    // handler setters raise no bits.
    const SLayerSetterCase cases[] = {
        {"surface", [](CLayer& l) { l.setSurface(nullptr); }, 0x04},
        {"clip", [](CLayer& l) { l.setClip(TRect<float>(1, 1, 2, 2, true)); }, 0x04},
        {"same clip (all zero)", [](CLayer& l) { l.setClip(TRect<float>()); }, 0},
        {"mode colour key", [](CLayer& l) { l.setLayerMode(3); }, 0x30},
        {"mode add", [](CLayer& l) { l.setLayerMode(1); }, 0x10},
        {"same mode", [](CLayer& l) { l.setLayerMode(0); }, 0},
        {"colour key", [](CLayer& l) { l.setColorKey(0x00FF00); }, 0x20},
        {"negative", [](CLayer& l) { l.setNegative(true); }, 0x04},
        {"grayscale", [](CLayer& l) { l.setGrayscale(true); }, 0x04},
        {"colour multiply", [](CLayer& l) { l.setColorMultiply(0x808080); }, 0x04},
        {"same colour multiply", [](CLayer& l) { l.setColorMultiply(0xFFFFFF); }, 0},
        {"shader", [](CLayer& l) { l.setShader("wave"); }, 0x04},
        {"shader constants", [&](CLayer& l) { l.setShaderConstants(constants); }, 0x04},
        {"empty shader constants", [](CLayer& l) { l.setShaderConstants({}); }, 0},
        {"shader textures, even empty", [](CLayer& l) { l.setShaderTextures({}); }, 0x04},
        {"mask threshold", [](CLayer& l) { l.setMaskThreshold(16, 0); }, 0x04},
        {"same mask threshold", [](CLayer& l) { l.setMaskThreshold(-1, 0); }, 0},
        {"clickable threshold", [](CLayer& l) { l.setClickableThreshold(1); }, 0},
        {"draggable", [](CLayer& l) { l.setDraggable(true); }, 0},
        {"drag area", [](CLayer& l) { l.setDragArea(TRect<float>(0, 0, 10, 10, true)); }, 0},
        {"handler", [](CLayer& l) { l.setEventHandler(0, [] {}); }, 0},
    };
    SRamTarget ram(4, 4, kSurfaceFormatOpaque, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new settled layer, so bits from one case never show in the next.
        auto layer = settledLayer(ram, filledSurface(2, 2, kSurfaceFormatAlpha, 0));
        c.change(*layer);
        EXPECT_EQ(layer->getDirtyFlags(), c.bits);
    }
}

// The colour-key bit is not consumed by software passes, so these compare what a change adds.
TEST(LayerModel, ColourKeyModeChanges) {
    SRamTarget ram(4, 4, kSurfaceFormatOpaque, 0);
    auto layer = settledLayer(ram, filledSurface(1, 1, kSurfaceFormatAlpha, 0));
    layer->setLayerMode(3);
    layer->draw(CMatrix2D(), 1.0f);
    layer->clearDrawnFlags();
    // After a draw pass only the colour-key bit remains.
    ASSERT_EQ(layer->getDirtyFlags(), 0x20u);
    layer->setSurface(filledSurface(1, 1, kSurfaceFormatAlpha, 0));
    // The new surface adds 0x04 to the lingering 0x20.
    EXPECT_EQ(layer->getDirtyFlags(), 0x24u);
    layer->draw(CMatrix2D(), 1.0f);
    layer->clearDrawnFlags();
    ASSERT_EQ(layer->getDirtyFlags(), 0x20u);
    layer->setLayerMode(0);
    // Leaving mode 3 adds only the mode bit 0x10, and repeating the same mode adds nothing.
    EXPECT_EQ(layer->getDirtyFlags(), 0x30u);
    layer->setLayerMode(0);
    EXPECT_EQ(layer->getDirtyFlags(), 0x30u);
}

TEST(LayerModel, EveryDrawPassConsumesOpacityAndLayerMode) {
    SRamTarget ram(4, 4, kSurfaceFormatOpaque, 0);
    auto layer = settledLayer(ram, filledSurface(2, 2, kSurfaceFormatAlpha, 0));
    layer->setLayerMode(1);
    layer->setAlpha(0);
    layer->draw(CMatrix2D(), 1.0f);
    // 0x1A = 0x10 + 0x08 + 0x02: the mode bit from the setter table and two bits no setter case
    // raises. An alpha of 0 does not skip the pass.
    EXPECT_EQ(layer->getConsumedFlags(), 0x1Au);
    layer->clearDrawnFlags();
    EXPECT_EQ(layer->getDirtyFlags(), 0u);
}

TEST(LayerModel, EventKindsOutsideTheTableAreIgnored) {
    SRamTarget ram(4, 4, kSurfaceFormatOpaque, 0);
    auto layer = ram.layer(nullptr);
    int runs = 0;
    layer->setEventHandler(ILayer::kEventClick, [&] { ++runs; });
    // Disabling a kind keeps its handler, and kEventDragOut, untouched here, reads as enabled.
    layer->setEventEnabled(ILayer::kEventClick, false);
    EXPECT_TRUE(layer->getEventHandler(ILayer::kEventClick));
    EXPECT_FALSE(layer->isEventEnabled(ILayer::kEventClick));
    EXPECT_TRUE(layer->isEventEnabled(ILayer::kEventDragOut));
    // Kinds -1, 6 and 7 are outside the table. Both setters ignore them, the getters give an empty
    // handler and false, and runs stays 0 because no setter calls a handler.
    for (int kind : {-1, 6, 7}) {
        layer->setEventHandler(kind, [&] { ++runs; });
        layer->setEventEnabled(kind, true);
        EXPECT_FALSE(layer->getEventHandler(kind));
        EXPECT_FALSE(layer->isEventEnabled(kind));
    }
    EXPECT_EQ(runs, 0);
}

TEST(LayerModel, CloneSharesSurfacesAndCopiesTheRest) {
    SRamTarget ram(4, 4, kSurfaceFormatOpaque, 0);
    const auto surface = filledSurface(2, 2, kSurfaceFormatAlpha, 0);
    auto layer = ram.layer(surface);
    layer->setMaskSurface(filledSurface(2, 2, kSurfaceFormatGray, 0));
    layer->setLayerMode(4);
    layer->setColorKey(0x123456);
    layer->setMaskThreshold(8, 100);
    layer->setLeft(9);
    int runs = 0;
    layer->setEventHandler(ILayer::kEventDrag, [&] { ++runs; });

    // clone(true) shares the surface and mask pointers and copies the settings, position, renderer
    // and handlers; the copied handler still increments the same runs.
    auto copy = std::dynamic_pointer_cast<CLayer>(layer->clone(true));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->getSurface(), surface);
    EXPECT_EQ(copy->getMaskSurface(), layer->getMaskSurface());
    EXPECT_EQ(copy->getLayerMode(), 4);
    EXPECT_EQ(copy->getColorKey(), 0x123456);
    int vague = 0, step = 0;
    copy->getMaskThreshold(vague, step);
    EXPECT_EQ(vague, 8);
    EXPECT_EQ(step, 100);
    EXPECT_EQ(copy->getLeft(), 9.0f);
    EXPECT_EQ(copy->getRenderer(), layer->getRenderer());
    copy->getEventHandler(ILayer::kEventDrag)();
    EXPECT_EQ(runs, 1);

    // clone(false) leaves out the surface but keeps the renderer.
    auto fresh = std::dynamic_pointer_cast<CLayer>(layer->clone(false));
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(fresh->getSurface());
    EXPECT_EQ(fresh->getRenderer(), layer->getRenderer());
}

TEST(LayerModel, SoftwareRendererMakesPlainLayers) {
    auto renderer = makeSoftwareRenderer(makeSoftwareLayer);
    // createLayer hands back a CLayer linked to this renderer, with no surface yet.
    auto layer = std::dynamic_pointer_cast<CLayer>(renderer->createLayer());
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->getRenderer(), renderer);
    EXPECT_FALSE(layer->getSurface());
}

} // namespace
} // namespace tolvane
