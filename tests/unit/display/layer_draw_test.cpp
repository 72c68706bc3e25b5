// Software drawing of layers onto RAM targets. Expected pixels follow the drawing rules with blends that
// divide by 255 and round: with s the source byte, d the target byte, F the opacity (alpha 0.5 gives 128)
// and o the target's alpha.
#include "display/layer.h"
#include "display_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace tolvane {
namespace {

using namespace testing_display;

void drawFrame(IDisplayObject& object, float alpha = 1.0f) {
    object.draw(CMatrix2D(), alpha);
    object.clearDrawnFlags();
}

// The target pixel: R 50, G 200, B 100; the source pixel: R 0, G 100, B 200.
constexpr uint32_t kTargetRgb = 0x32C864;
constexpr uint32_t kSourceRgb = 0x0064C8;

struct SModeCase {
    const char* name;
    int mode;
    ESurfaceFormat sourceFormat;
    uint32_t sourceAlpha; // the fourth byte of the source pixel
    float alpha;          // the layer's opacity
    uint32_t expected;    // R, G, B
};

TEST(LayerDrawing, EveryModeOntoAnOpaqueTarget) {
    const SModeCase cases[] = {
        // The fourth byte of an opaque source (0 here) is never read.
        {"normal", 0, kSurfaceFormatOpaque, 0, 1.0f, 0x0064C8},
        // round((d * 127 + s * 128) / 255)
        {"normal half", 0, kSurfaceFormatOpaque, 0, 0.5f, 0x199696},
        {"add", 1, kSurfaceFormatOpaque, 0, 1.0f, 0x32FFFF},
        // d + round(F * s / 255)
        {"add half", 1, kSurfaceFormatOpaque, 0, 0.5f, 0x32FAC8},
        // round(s * d / 255)
        {"multiply", 2, kSurfaceFormatOpaque, 0, 1.0f, 0x004E4E},
        // d - round(F * d * (255 - s) / 65025)
        {"multiply half", 2, kSurfaceFormatOpaque, 0, 0.5f, 0x198B59},
        // s + d - round(s * d / 255)
        {"screen", 4, kSurfaceFormatOpaque, 0, 1.0f, 0x32DEDE},
        // d + round(F * s * (255 - d) / 65025)
        {"screen half", 4, kSurfaceFormatOpaque, 0, 0.5f, 0x32D3A1},
        // A source alpha of 128 weighs like an opacity of 128.
        {"normal, source alpha", 0, kSurfaceFormatAlpha, 128, 1.0f, 0x199696},
        {"add, source alpha", 1, kSurfaceFormatAlpha, 128, 1.0f, 0x32FAC8},
        {"multiply, source alpha", 2, kSurfaceFormatAlpha, 128, 1.0f, 0x198B59},
        {"screen, source alpha", 4, kSurfaceFormatAlpha, 128, 1.0f, 0x32D3A1},
        {"normal, transparent source", 0, kSurfaceFormatAlpha, 0, 1.0f, kTargetRgb},
        {"opaque source with alpha", 0, kSurfaceFormatAlpha, 255, 0.5f, 0x199696},
        // Opacities above 1 draw fully opaque.
        {"alpha above one", 0, kSurfaceFormatOpaque, 0, 3.0f, 0x0064C8},
        {"alpha far above one", 1, kSurfaceFormatOpaque, 0, 1e30f, 0x32FFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SRamTarget ram(3, 1, kSurfaceFormatOpaque, kTargetRgb);
        auto layer = ram.layer(filledSurface(1, 1, c.sourceFormat, c.sourceAlpha << 24 | kSourceRgb));
        layer->setLayerMode(c.mode);
        layer->setLeft(1);
        drawFrame(*layer, c.alpha);
        EXPECT_EQ(rgbAt(*ram.target, 0, 0), kTargetRgb);
        EXPECT_EQ(rgbAt(*ram.target, 1, 0), c.expected);
        EXPECT_EQ(rgbAt(*ram.target, 2, 0), kTargetRgb);
    }
}

TEST(LayerDrawing, EveryModeOntoATargetWithAlpha) {
    // Target alpha o = 128; every result is opaque.
    const SModeCase cases[] = {
        {"normal", 0, kSurfaceFormatOpaque, 0, 1.0f, 0x0064C8},
        // round(((255 - o) * s + o * min(255, s + d)) / 255)
        {"add", 1, kSurfaceFormatOpaque, 0, 1.0f, 0x19B2E4},
        // round(((255 - o) * s + o * s * d / 255) / 255)
        {"multiply", 2, kSurfaceFormatOpaque, 0, 1.0f, 0x00598B},
        // round(((255 - o) * s + o * (s + d - s * d / 255)) / 255)
        {"screen", 4, kSurfaceFormatOpaque, 0, 1.0f, 0x19A1D3},
        {"colour key, key not matched", 3, kSurfaceFormatOpaque, 0, 1.0f, 0x0064C8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SRamTarget ram(1, 1, kSurfaceFormatAlpha, 128u << 24 | kTargetRgb);
        auto layer = ram.layer(filledSurface(1, 1, c.sourceFormat, c.sourceAlpha << 24 | kSourceRgb));
        layer->setLayerMode(c.mode);
        layer->setColorKey(0x00FF00);
        drawFrame(*layer, c.alpha);
        EXPECT_EQ(pixelAt(*ram.target, 0, 0), 0xFF000000u | c.expected);
    }
}

TEST(LayerDrawing, SourceAlphaOverATransparentTargetKeepsItsColour) {
    for (float alpha : {1.0f, 0.5f}) {
        SRamTarget ram(1, 1, kSurfaceFormatAlpha, 0);
        const uint32_t sourceAlpha = alpha == 1.0f ? 128 : 255;
        auto layer = ram.layer(filledSurface(1, 1, kSurfaceFormatAlpha, sourceAlpha << 24 | kSourceRgb));
        drawFrame(*layer, alpha);
        EXPECT_EQ(pixelAt(*ram.target, 0, 0), 128u << 24 | kSourceRgb);
    }
}

TEST(LayerDrawing, ColourKeySkipsTheKeyColourWhateverTheFourthByte) {
    const uint32_t key = 0x00FF00;
    const std::vector<uint32_t> source = {0x00000000u | key, 0x40000000u | kSourceRgb, 0xFF000000u | key};
    {
        SRamTarget ram(3, 1, kSurfaceFormatOpaque, kTargetRgb);
        auto layer = ram.layer(surfaceOf(3, 1, kSurfaceFormatAlpha, source));
        layer->setLayerMode(3);
        layer->setColorKey(int(key));
        drawFrame(*layer);
        // The source alpha (0x40) is not read in colour-key mode.
        EXPECT_EQ(rgbAt(*ram.target, 0, 0), kTargetRgb);
        EXPECT_EQ(rgbAt(*ram.target, 1, 0), kSourceRgb);
        EXPECT_EQ(rgbAt(*ram.target, 2, 0), kTargetRgb);
        layer->setAlpha(0.5f);
        ram.target->fill(kTargetRgb);
        drawFrame(*layer);
        EXPECT_EQ(rgbAt(*ram.target, 1, 0), 0x199696u);
        EXPECT_EQ(rgbAt(*ram.target, 2, 0), kTargetRgb);
    }
    {
        SRamTarget ram(3, 1, kSurfaceFormatAlpha, 0x10000000u | kTargetRgb);
        auto layer = ram.layer(surfaceOf(3, 1, kSurfaceFormatOpaque, source));
        layer->setLayerMode(3);
        layer->setColorKey(int(key));
        drawFrame(*layer);
        EXPECT_EQ(pixelAt(*ram.target, 0, 0), 0x10000000u | kTargetRgb);
        EXPECT_EQ(pixelAt(*ram.target, 1, 0), 0xFF000000u | kSourceRgb);
        EXPECT_EQ(pixelAt(*ram.target, 2, 0), 0x10000000u | kTargetRgb);
    }
}

TEST(LayerDrawing, SmallTreeOfLayers) {
    SRamTarget ram(4, 1, kSurfaceFormatOpaque, 0);
    auto root = std::make_shared<CTestContainer>();
    root->setLeft(1);
    auto red = ram.layer(filledSurface(2, 1, kSurfaceFormatOpaque, 0xFF0000));
    auto green = ram.layer(filledSurface(1, 1, kSurfaceFormatAlpha, 0xFF00FF00));
    green->setLeft(1);
    green->setLayerMode(1);
    green->setAlpha(0.5f);
    root->children = {red, green};
    root->update(CMatrix2D(), 1.0f);
    root->clearDrawnFlags();
    drawFrame(*root);
    EXPECT_EQ(rgbAt(*ram.target, 0, 0), 0x000000u);
    EXPECT_EQ(rgbAt(*ram.target, 1, 0), 0xFF0000u);
    // Red plus half of full green: round(128 * 255 / 255).
    EXPECT_EQ(rgbAt(*ram.target, 2, 0), 0xFF8000u);
    EXPECT_EQ(rgbAt(*ram.target, 3, 0), 0x000000u);
    EXPECT_EQ(root->getDirtyFlags(), 0u);
    EXPECT_EQ(green->getDirtyFlags(), 0u);

    // Half the root's opacity reaches both layers: red at 128 over black, green at 64.
    root->setAlpha(0.5f);
    ram.target->fill(0);
    drawFrame(*root);
    EXPECT_EQ(rgbAt(*ram.target, 1, 0), 0x800000u);
    EXPECT_EQ(rgbAt(*ram.target, 2, 0), 0x804000u);
}

TEST(LayerDrawing, PendingClearClearsTheTargetAndBlendsTheFirstLayer) {
    SRamTarget ram(4, 1, kSurfaceFormatOpaque, 0xFFFFFF);
    ram.renderer->setPendingClear(1);
    // Red at source alpha 128 and half opacity lands on black as on a cleared window: weighed by both.
    auto first = ram.layer(filledSurface(2, 1, kSurfaceFormatAlpha, 0x80FF0000));
    first->setLeft(1);
    first->setAlpha(0.5f);
    drawFrame(*first);
    EXPECT_EQ(ram.renderer->getPendingClear(), 0);
    EXPECT_EQ(rgbAt(*ram.target, 0, 0), 0u);
    EXPECT_EQ(rgbAt(*ram.target, 1, 0), 0x400000u); // round(255 * 128 * 128 / 65025)
    EXPECT_EQ(rgbAt(*ram.target, 2, 0), 0x400000u);
    EXPECT_EQ(rgbAt(*ram.target, 3, 0), 0u);

    // The next layer blends over what is there.
    auto second = ram.layer(filledSurface(1, 1, kSurfaceFormatOpaque, 0xFFFFFF));
    second->setLeft(3);
    second->setLayerMode(1);
    second->setAlpha(0.5f);
    drawFrame(*second);
    EXPECT_EQ(rgbAt(*ram.target, 3, 0), 0x808080u);
}

TEST(LayerDrawing, PendingClearOfAnOpaqueLayerIntoATargetWithAlphaIsOpaque) {
    SRamTarget ram(2, 1, kSurfaceFormatAlpha, 0xFFFFFFFF);
    ram.renderer->setPendingClear(1);
    auto layer = ram.layer(filledSurface(1, 1, kSurfaceFormatOpaque, 0x00ABCDEF));
    drawFrame(*layer);
    EXPECT_EQ(pixelAt(*ram.target, 0, 0), 0xFFABCDEFu);
    EXPECT_EQ(pixelAt(*ram.target, 1, 0), 0u);
}

TEST(LayerDrawing, IdentityLayerSharesItsSurfaceAndLandsOnWholePixels) {
    SRamTarget ram(4, 1, kSurfaceFormatOpaque, 0);
    const auto surface = surfaceOf(4, 1, kSurfaceFormatOpaque, {1, 2, 3, 4});
    auto layer = ram.layer(surface);
    layer->setLeft(-3);
    drawFrame(*layer);
    EXPECT_EQ(layer->getTransformedSurface(), surface);
    EXPECT_EQ(layer->getTransformedRect().getLeft(), -3);
    EXPECT_EQ(rgbAt(*ram.target, 0, 0), 4u);
    EXPECT_EQ(rgbAt(*ram.target, 1, 0), 0u);

    // A fractional position puts each pixel where its centre falls.
    layer->setLeft(1.4f);
    ram.target->fill(0);
    drawFrame(*layer);
    EXPECT_EQ(rgbAt(*ram.target, 1, 0), 1u);
    layer->setLeft(-0.6f);
    ram.target->fill(0);
    drawFrame(*layer);
    EXPECT_EQ(rgbAt(*ram.target, 0, 0), 2u);
}

// One byte per pixel (a gray image) draws as opaque gray, also moved, scaled and after an edit in place.
TEST(LayerDrawing, GrayLayerDrawsOpaqueGrayAndLayerWithoutSurfaceNothing) {
    SRamTarget ram(4, 1, kSurfaceFormatOpaque, 0x111111);
    const auto surface = filledSurface(2, 1, kSurfaceFormatGray, 0x80);
    auto gray = ram.layer(surface);
    drawFrame(*gray);
    auto empty = ram.layer(nullptr);
    drawFrame(*empty);
    EXPECT_EQ(rgbAt(*ram.target, 0, 0), 0x808080u);
    EXPECT_EQ(rgbAt(*ram.target, 1, 0), 0x808080u);
    EXPECT_EQ(rgbAt(*ram.target, 2, 0), 0x111111u);

    surface->lock();
    surface->getRow(0)[1] = 0x20;
    surface->unlock();
    gray->setLeft(1.0f);
    gray->setXScale(1.5f);
    ram.target->fill(0xFF111111);
    drawFrame(*gray);
    EXPECT_EQ(rgbAt(*ram.target, 0, 0), 0x111111u);
    EXPECT_EQ(rgbAt(*ram.target, 1, 0), 0x808080u);
    EXPECT_EQ(rgbAt(*ram.target, 3, 0), 0x202020u);
}

TEST(LayerDrawing, QuarterTurnAndMirrorResampleExactly) {
    const auto surface = surfaceOf(2, 1, kSurfaceFormatOpaque, {0x0000AA, 0x0000BB});
    {
        // Turned clockwise about its corner at x = 2: the row becomes a column at x = 1.
        SRamTarget ram(3, 3, kSurfaceFormatOpaque, 0);
        auto layer = ram.layer(surface);
        layer->setLeft(2);
        layer->setRotate(90);
        drawFrame(*layer);
        EXPECT_EQ(rgbAt(*ram.target, 1, 0), 0xAAu);
        EXPECT_EQ(rgbAt(*ram.target, 1, 1), 0xBBu);
        EXPECT_EQ(rgbAt(*ram.target, 1, 2), 0u);
        EXPECT_EQ(rgbAt(*ram.target, 0, 0), 0u);
        EXPECT_EQ(rgbAt(*ram.target, 2, 0), 0u);
    }
    {
        SRamTarget ram(2, 1, kSurfaceFormatOpaque, 0);
        auto layer = ram.layer(surface);
        layer->setLeft(2);
        layer->setReverseX(true);
        drawFrame(*layer);
        EXPECT_EQ(rgbAt(*ram.target, 0, 0), 0xBBu);
        EXPECT_EQ(rgbAt(*ram.target, 1, 0), 0xAAu);
    }
}

TEST(LayerDrawing, DoubleScaleSamplesBilinearlyFromTheFirstCentre) {
    // Pixel centres (0.5, 0.5) and (1.5, 1.5) land on (1, 1) and (3, 3): the transformed rectangle is
    // (1, 1)-(3, 3), and its first pixel samples source (0.5, 0.5) with weights 64, 65, 64, 65 (fx = fy =
    // 128). The other pixels sit on the last column or row and are copied.
    const auto surface = surfaceOf(2, 2, kSurfaceFormatOpaque, {0x006400, 0x0064FF, 0xFF6400, 0xFF64FF});
    SRamTarget ram(5, 5, kSurfaceFormatOpaque, 0x010101);
    auto layer = ram.layer(surface);
    layer->setXScale(2);
    layer->setYScale(2);
    drawFrame(*layer);
    EXPECT_EQ(layer->getTransformedRect(), TRect<int>(1, 1, 3, 3, false));
    // B: (255 * 65 >> 8) * 2 = 128; G: 100 * 64 >> 8 = 25 and 100 * 65 >> 8 = 25, four times; R: 63 + 64.
    EXPECT_EQ(rgbAt(*ram.target, 1, 1), 0x7F6480u);
    EXPECT_EQ(rgbAt(*ram.target, 2, 1), 0x0064FFu);
    EXPECT_EQ(rgbAt(*ram.target, 3, 1), 0x0064FFu);
    EXPECT_EQ(rgbAt(*ram.target, 1, 2), 0xFF6400u);
    EXPECT_EQ(rgbAt(*ram.target, 3, 3), 0xFF64FFu);
    EXPECT_EQ(rgbAt(*ram.target, 0, 0), 0x010101u);
    EXPECT_EQ(rgbAt(*ram.target, 4, 4), 0x010101u);
}

TEST(LayerDrawing, TurnedLayerIsTransparentOutsideItsSource) {
    SRamTarget ram(16, 16, kSurfaceFormatAlpha, 0);
    auto layer = ram.layer(filledSurface(8, 8, kSurfaceFormatAlpha, 0xFFFFFFFF));
    layer->setLeft(8);
    layer->setTop(2);
    layer->setRotate(45);
    drawFrame(*layer);
    const auto transformed = layer->getTransformedSurface();
    ASSERT_TRUE(transformed);
    ASSERT_NE(transformed, layer->getSurface());
    const int w = transformed->getWidth(), h = transformed->getHeight();
    EXPECT_GE(w, 10);
    EXPECT_EQ(pixelAt(*transformed, 0, 0) >> 24, 0u);
    EXPECT_EQ(pixelAt(*transformed, w - 1, h - 1) >> 24, 0u);
    EXPECT_EQ(pixelAt(*transformed, w / 2, h / 2) >> 24, 255u);
}

// An opaque picture turned (an RGB PNG or JPEG, a gray image, a video frame) shows what lies below in the
// corners of its box, not black, whatever the fourth byte of its pixels holds; one only scaled covers its
// whole box and stays opaque, so that it is still drawn as a plain copy. Inside, the bilinear weights may
// take one off a channel.
TEST(LayerDrawing, TurnedOpaqueLayerLeavesTheCornersToWhatLiesBelow) {
    const auto near = [](uint32_t seen, uint32_t wanted) {
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(int(seen >> shift & 255) - int(wanted >> shift & 255)) > 1) return false;
        return true;
    };
    const struct {
        const char* name;
        ESurfaceFormat format;
        uint32_t pixel, shown;
    } cases[] = {
        {"opaque, fourth byte 0", kSurfaceFormatOpaque, 0x00FF0000, 0xFF0000},
        {"opaque, fourth byte 255", kSurfaceFormatOpaque, 0xFF00FF00, 0x00FF00},
        {"gray", kSurfaceFormatGray, 0x80, 0x808080},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SRamTarget ram(16, 16, kSurfaceFormatOpaque, 0x0000FF);
        auto layer = ram.layer(filledSurface(8, 8, c.format, c.pixel));
        layer->setLeft(8);
        layer->setTop(2);
        layer->setRotate(45);
        drawFrame(*layer);
        const TRect<int> box = layer->getTransformedRect();
        EXPECT_EQ(rgbAt(*ram.target, box.getLeft(), box.getTop()), 0x0000FFu);
        EXPECT_EQ(rgbAt(*ram.target, box.getRight(), box.getBottom()), 0x0000FFu);
        EXPECT_PRED2(near, rgbAt(*ram.target, 8, 8), c.shown);

        layer->setRotate(0);
        layer->setXScale(1.5f);
        ram.target->fill(0x0000FF);
        drawFrame(*layer);
        EXPECT_EQ(layer->getTransformedSurface()->getFormat(), kSurfaceFormatOpaque);
        EXPECT_PRED2(near, rgbAt(*ram.target, 8, 2), c.shown);
        EXPECT_PRED2(near, rgbAt(*ram.target, layer->getTransformedRect().getRight(), 9), c.shown);
    }
}

TEST(LayerDrawing, TranslationKeepsTheResampledPixelsUnlessTheyWereCut) {
    SRamTarget ram(16, 16, kSurfaceFormatOpaque, 0);
    auto layer = ram.layer(filledSurface(4, 4, kSurfaceFormatOpaque, 0x808080));
    layer->setXScale(2);
    layer->setYScale(2);
    // Centres from -1 to 5: cut at the left edge.
    layer->setLeft(-2);
    drawFrame(*layer);
    const auto cut = layer->getTransformedSurface();
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->getWidth(), 6);

    // Moving back into view resamples although only the translation changed.
    layer->setLeft(0);
    drawFrame(*layer);
    const auto whole = layer->getTransformedSurface();
    ASSERT_TRUE(whole);
    EXPECT_NE(whole, cut);
    EXPECT_EQ(whole->getWidth(), 7);
    EXPECT_EQ(layer->getTransformedRect().getLeft(), 1);

    // Nothing was cut: a pure move keeps the pixels and moves the rectangle.
    layer->setLeft(3);
    drawFrame(*layer);
    EXPECT_EQ(layer->getTransformedSurface(), whole);
    EXPECT_EQ(layer->getTransformedRect().getLeft(), 4);
    EXPECT_EQ(rgbAt(*ram.target, 10, 1), 0x808080u);

    // A change of content resamples.
    layer->setSurface(filledSurface(4, 4, kSurfaceFormatOpaque, 0x202020));
    layer->setXScale(3);
    drawFrame(*layer);
    EXPECT_NE(layer->getTransformedSurface(), whole);
}

TEST(LayerDrawing, LayerEntirelyOffTheTargetDrawsNothing) {
    SRamTarget ram(4, 4, kSurfaceFormatOpaque, 0x111111);
    auto layer = ram.layer(filledSurface(2, 2, kSurfaceFormatOpaque, 0xFFFFFF));
    layer->setXScale(2);
    for (float left : {-10.0f, 10.0f}) {
        layer->setLeft(left);
        drawFrame(*layer);
    }
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(rgbAt(*ram.target, x, y), 0x111111u);
}

TEST(LayerDrawing, ClipSelectsTheSourceRectangle) {
    // Source pixel (x, y) has B = 10x + 1 and G = 10y + 1.
    std::vector<uint32_t> pixels;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) pixels.push_back(uint32_t(10 * y + 1) << 8 | uint32_t(10 * x + 1));
    {
        SRamTarget ram(3, 1, kSurfaceFormatOpaque, 0);
        auto layer = ram.layer(surfaceOf(4, 2, kSurfaceFormatOpaque, pixels));
        layer->setClip(TRect<float>(1, 1, 2, 1, true));
        drawFrame(*layer);
        EXPECT_EQ(rgbAt(*ram.target, 0, 0), 0x0B0Bu);
        EXPECT_EQ(rgbAt(*ram.target, 1, 0), 0x0B15u);
        EXPECT_EQ(rgbAt(*ram.target, 2, 0), 0u);
    }
    {
        // Stretched twice in width, the clip (columns 1 and 2 of row 0) still bounds the samples: screen
        // x = 1 samples u = 1.5, then u = 2 twice; column 3 (B 31) is never reached.
        SRamTarget ram(5, 1, kSurfaceFormatOpaque, 0);
        auto layer = ram.layer(surfaceOf(4, 2, kSurfaceFormatOpaque, pixels));
        layer->setClip(TRect<float>(1, 0, 2, 1, true));
        layer->setXScale(2);
        drawFrame(*layer);
        EXPECT_EQ(rgbAt(*ram.target, 0, 0), 0u);
        EXPECT_EQ(rgbAt(*ram.target, 1, 0), 0x010Bu);
        EXPECT_EQ(rgbAt(*ram.target, 2, 0), 0x0115u);
        EXPECT_EQ(rgbAt(*ram.target, 3, 0), 0x0115u);
        EXPECT_EQ(rgbAt(*ram.target, 4, 0), 0u);
    }
}

TEST(LayerDrawing, ClipOutsideTheSurfaceShowsNothing) {
    for (const TRect<float>& clip : {TRect<float>(-10, -10, 3, 3, true), TRect<float>(5, 0, 2, 1, true)}) {
        SRamTarget ram(4, 4, kSurfaceFormatOpaque, 0x111111);
        auto layer = ram.layer(filledSurface(4, 2, kSurfaceFormatAlpha, 0xFFFFFFFF));
        layer->setClip(clip);
        layer->setXScale(2);
        drawFrame(*layer);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) EXPECT_EQ(rgbAt(*ram.target, x, y), 0x111111u);
    }
}

TEST(LayerDrawing, AlphaMaskOnAnOpaqueSurfaceIgnoresItsFourthByte) {
    // Blue at full strength, fourth byte 0: only the mask decides. alpha = (255 * (m + 1)) >> 8.
    SRamTarget ram(4, 1, kSurfaceFormatOpaque, 0);
    auto layer = ram.layer(filledSurface(4, 1, kSurfaceFormatOpaque, 0x000000FF));
    layer->setMaskSurface(surfaceOf(4, 1, kSurfaceFormatGray, {0, 127, 255, 200}));
    ASSERT_TRUE(layer->getMaskSurface());
    drawFrame(*layer);
    EXPECT_EQ(pixelAt(*layer->getTransformedSurface(), 1, 0), 0x7F0000FFu);
    EXPECT_EQ(rgbAt(*ram.target, 0, 0), 0u);
    EXPECT_EQ(rgbAt(*ram.target, 1, 0), 127u);
    EXPECT_EQ(rgbAt(*ram.target, 2, 0), 255u);
    EXPECT_EQ(rgbAt(*ram.target, 3, 0), 200u);
}

TEST(LayerDrawing, AlphaMaskScalesTheSourceAlpha) {
    SRamTarget ram(2, 1, kSurfaceFormatOpaque, 0);
    auto layer = ram.layer(filledSurface(2, 1, kSurfaceFormatAlpha, 0x800000FF));
    layer->setMaskSurface(surfaceOf(2, 1, kSurfaceFormatGray, {255, 127}));
    drawFrame(*layer);
    // 128 * 256 >> 8 = 128 and 128 * 128 >> 8 = 64.
    EXPECT_EQ(rgbAt(*ram.target, 0, 0), 128u);
    EXPECT_EQ(rgbAt(*ram.target, 1, 0), 64u);
}

TEST(LayerDrawing, ScaledMaskIsSampledWithTheSameWeights) {
    // At (1, 1) the weights 64, 65, 64, 65 give 63 + 64 + 63 + 64 = 254 for both the blue bytes and the mask
    // bytes; alpha = 255 * (254 + 1) >> 8 = 254, and 254 at alpha 254 over black is round(254 * 254 / 255).
    // The other pixels are copies: full blue at full alpha.
    SRamTarget ram(4, 4, kSurfaceFormatOpaque, 0);
    auto layer = ram.layer(filledSurface(2, 2, kSurfaceFormatOpaque, 0x000000FF));
    layer->setMaskSurface(filledSurface(2, 2, kSurfaceFormatGray, 255));
    layer->setXScale(2);
    layer->setYScale(2);
    drawFrame(*layer);
    EXPECT_EQ(pixelAt(*layer->getTransformedSurface(), 0, 0), 0xFE0000FEu);
    EXPECT_EQ(rgbAt(*ram.target, 1, 1), 253u);
    EXPECT_EQ(rgbAt(*ram.target, 2, 1), 255u);
    EXPECT_EQ(rgbAt(*ram.target, 3, 3), 255u);
}

TEST(LayerDrawing, RuleMaskFollowsTheTransitionStep) {
    SRamTarget ram(4, 1, kSurfaceFormatOpaque, 0);
    auto layer = ram.layer(filledSurface(4, 1, kSurfaceFormatOpaque, 0x000000FF));
    layer->setMaskSurface(surfaceOf(4, 1, kSurfaceFormatGray, {84, 100, 116, 85}));
    // vague 16, step 100: 255 up to 84, 0 from 116, floor((116 - m) * 8) between.
    layer->setMaskThreshold(16, 100);
    drawFrame(*layer);
    EXPECT_EQ(rgbAt(*ram.target, 0, 0), 255u);
    EXPECT_EQ(rgbAt(*ram.target, 1, 0), 128u); // transition 128: 255 * 129 >> 8
    EXPECT_EQ(rgbAt(*ram.target, 2, 0), 0u);
    EXPECT_EQ(rgbAt(*ram.target, 3, 0), 248u); // transition 248: 255 * 249 >> 8

    // The transition moves on: step 116 opens everything up to 100 and half of 116.
    layer->setMaskThreshold(16, 116);
    ram.target->fill(0);
    drawFrame(*layer);
    EXPECT_EQ(rgbAt(*ram.target, 0, 0), 255u);
    EXPECT_EQ(rgbAt(*ram.target, 1, 0), 255u);
    EXPECT_EQ(rgbAt(*ram.target, 2, 0), 128u);
    EXPECT_EQ(rgbAt(*ram.target, 3, 0), 255u);

    // With vague 0 the rule is a hard edge at the step.
    layer->setMaskThreshold(0, 100);
    ram.target->fill(0);
    drawFrame(*layer);
    EXPECT_EQ(rgbAt(*ram.target, 0, 0), 255u);
    EXPECT_EQ(rgbAt(*ram.target, 1, 0), 255u);
    EXPECT_EQ(rgbAt(*ram.target, 2, 0), 0u);
}

// A rule wipe of a layer that is only moved goes onto the target without a kept copy: a frame in which
// nothing changed, and one in which it only moved, must still draw it.
TEST(LayerDrawing, RuleWipeIsDrawnAgainWhenNothingOrOnlyThePositionChanged) {
    SRamTarget ram(5, 1, kSurfaceFormatOpaque, 0);
    auto layer = ram.layer(filledSurface(4, 1, kSurfaceFormatOpaque, 0x000000FF));
    layer->setMaskSurface(surfaceOf(4, 1, kSurfaceFormatGray, {84, 100, 116, 85}));
    layer->setMaskThreshold(16, 100);
    drawFrame(*layer);
    for (int frame = 0; frame < 2; ++frame) {
        ram.target->fill(0);
        drawFrame(*layer);
        EXPECT_EQ(rgbAt(*ram.target, 0, 0), 255u) << "frame " << frame;
        EXPECT_EQ(rgbAt(*ram.target, 1, 0), 128u) << "frame " << frame;
        EXPECT_EQ(rgbAt(*ram.target, 3, 0), 248u) << "frame " << frame;
    }
    layer->setLeft(1);
    ram.target->fill(0);
    drawFrame(*layer);
    EXPECT_EQ(rgbAt(*ram.target, 0, 0), 0u);
    EXPECT_EQ(rgbAt(*ram.target, 2, 0), 128u);
    EXPECT_EQ(rgbAt(*ram.target, 4, 0), 248u);
}

} // namespace
} // namespace tolvane
