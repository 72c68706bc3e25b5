#include "graphics/software_renderer.h"

#include "graphics/blend.h"
#include "graphics/software_draw.h"
#include "tests/support/fake_native_window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace tolvane {
namespace {

uint32_t pixelAt(ISurface& surface, int x, int y) {
    return surface.getPixel(TPoint<int>(x, y));
}

std::shared_ptr<CSurface> makeFilled(int width, int height, ESurfaceFormat format, uint32_t value) {
    auto surface = makeSurface();
    EXPECT_FALSE(surface->create(width, height, format, kSurfaceFlagNone));
    surface->fill(value);
    return surface;
}

class SoftwareRendererTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(renderer->initialize(&window)); }

    CFakeNativeWindow window{8, 6};
    std::shared_ptr<CSoftwareRenderer> renderer = makeSoftwareRenderer();
};

TEST_F(SoftwareRendererTest, BackBufferTakesTheClientSize) {
    EXPECT_EQ(renderer->getWidth(), 8);
    EXPECT_EQ(renderer->getHeight(), 6);
    EXPECT_EQ(renderer->getFormat(), kSurfaceFormatOpaque);
    EXPECT_EQ(renderer->getFlags(), kSurfaceFlagNone);
    EXPECT_EQ(renderer->getRowBytes(), 32);
    EXPECT_FALSE(renderer->applyDefaultState());
    EXPECT_EQ(renderer->compileUserShader("glow", "float4 main() : SV_Target { return 1; }"), "");

    // A new initialize follows a changed window size.
    window.resize(3, 2);
    ASSERT_FALSE(renderer->initialize(&window));
    EXPECT_EQ(renderer->getWidth(), 3);
    EXPECT_EQ(renderer->getHeight(), 2);
}

TEST(SoftwareRendererInitTest, WindowsWithoutClientArea) {
    auto renderer = makeSoftwareRenderer();
    EXPECT_TRUE(renderer->initialize(nullptr));

    CFakeNativeWindow empty(0, 0);
    EXPECT_TRUE(renderer->initialize(&empty));
    EXPECT_EQ(empty.getRestoreCount(), 0); // not minimised: nothing to restore
    EXPECT_EQ(renderer->getRow(0), nullptr);

    CFakeNativeWindow minimised(5, 4);
    minimised.minimize();
    EXPECT_FALSE(renderer->initialize(&minimised));
    EXPECT_EQ(minimised.getRestoreCount(), 1);
    EXPECT_EQ(renderer->getWidth(), 5);
    EXPECT_EQ(renderer->getHeight(), 4);

    CFakeNativeWindow minimisedEmpty(0, 0);
    minimisedEmpty.minimize();
    EXPECT_TRUE(renderer->initialize(&minimisedEmpty));
    EXPECT_EQ(minimisedEmpty.getRestoreCount(), 1);
    EXPECT_EQ(renderer->getWidth(), 0);
}

TEST_F(SoftwareRendererTest, RenderTargetSwitchesAndComesBack) {
    std::shared_ptr<ISurface> backBuffer = renderer->getRenderTarget();
    ASSERT_TRUE(backBuffer);
    EXPECT_EQ(backBuffer.get(), static_cast<ISurface*>(renderer.get()));

    auto offScreen = renderer->createSurface();
    ASSERT_TRUE(offScreen);
    EXPECT_EQ(offScreen->getRow(0), nullptr);
    renderer->setRenderTarget(offScreen);
    EXPECT_EQ(renderer->getRenderTarget(), offScreen);

    // Restoring the remembered target, as off-screen drawing does, selects the back buffer again...
    renderer->setRenderTarget(backBuffer);
    EXPECT_EQ(renderer->getRenderTarget().get(), static_cast<ISurface*>(renderer.get()));
    renderer->setRenderTarget(nullptr);
    EXPECT_EQ(renderer->getRenderTarget().get(), static_cast<ISurface*>(renderer.get()));

    // ...without the renderer keeping a reference to itself.
    std::weak_ptr<CSoftwareRenderer> weak = renderer;
    renderer->setRenderTarget(renderer->getRenderTarget());
    backBuffer.reset();
    renderer.reset();
    EXPECT_TRUE(weak.expired());
}

TEST_F(SoftwareRendererTest, DrawsIntoTheBackBuffer) {
    renderer->fill(0xFF000000);
    auto layer = makeFilled(2, 2, kSurfaceFormatAlpha, 0xFF0000FF); // opaque blue
    EXPECT_FALSE(drawSurfaceSoftware(*renderer, *layer, 7, 5, kBlendNormal, true, 255, 0));
    EXPECT_EQ(pixelAt(*renderer, 7, 5), 0xFF0000FFu);
    EXPECT_EQ(pixelAt(*renderer, 6, 5), 0xFF000000u);
    EXPECT_EQ(pixelAt(*renderer, 6, 4), 0xFF000000u);

    auto half = makeFilled(1, 1, kSurfaceFormatAlpha, 0x80FF0000); // red at alpha 128
    EXPECT_FALSE(drawSurfaceSoftware(*renderer, *half, 0, 0, kBlendNormal, true, 255, 0));
    EXPECT_EQ(pixelAt(*renderer, 0, 0), 0xFF800000u); // the back buffer's fourth byte is left as it was

    EXPECT_TRUE(drawSurfaceSoftware(*renderer, *layer, 8, 0, kBlendNormal, true, 255, 0)); // off the right
    auto gray = makeFilled(2, 2, kSurfaceFormatGray, 0xFF);
    EXPECT_TRUE(drawSurfaceSoftware(*renderer, *gray, 0, 0, kBlendNormal, false, 255, 0));
    EXPECT_EQ(pixelAt(*renderer, 1, 1), 0xFF000000u);
}

// The first layer drawn into an off-screen target under a pending clear gives what a clear and then the same
// draw give, as on the window: every mode, opacity and source, onto targets with and without alpha, whether
// it covers the target or not.
TEST_F(SoftwareRendererTest, PendingClearIsAClearThenTheSameDraw) {
    const struct {
        const char* name;
        ESurfaceFormat sourceFormat;
        uint32_t source;
        int mode, opacity;
    } cases[] = {
        {"half-transparent red", kSurfaceFormatAlpha, 0x80FF0000, kBlendNormal, 255},
        {"half-transparent white at half opacity", kSurfaceFormatAlpha, 0x40FFFFFF, kBlendNormal, 128},
        {"opaque at full opacity", kSurfaceFormatOpaque, 0x00ABCDEF, kBlendNormal, 255},
        {"opaque at low opacity", kSurfaceFormatOpaque, 0x00ABCDEF, kBlendNormal, 10},
        {"opaque added at low opacity", kSurfaceFormatOpaque, 0x00ABCDEF, kBlendAdd, 10},
        {"screen", kSurfaceFormatAlpha, 0xC0204080, kBlendScreen, 200},
        {"multiply", kSurfaceFormatAlpha, 0xC0204080, kBlendMultiply, 255},
    };
    for (const auto& c : cases)
        for (const ESurfaceFormat targetFormat : {kSurfaceFormatOpaque, kSurfaceFormatAlpha})
            for (const int size : {2, 6}) { // inside the 4 x 4 target, or over all of it
                SCOPED_TRACE(std::string(c.name) + (targetFormat == kSurfaceFormatAlpha ? ", alpha" : "") +
                             ", size " + std::to_string(size));
                const int at = size == 2 ? 1 : -1;
                auto layer = makeFilled(size, size, c.sourceFormat, c.source);
                const bool hasAlpha = c.sourceFormat == kSurfaceFormatAlpha;
                auto expected = makeFilled(4, 4, targetFormat, 0);
                renderer->setRenderTarget(expected);
                EXPECT_FALSE(drawSurfaceSoftware(*renderer, *layer, at, at, c.mode, hasAlpha, c.opacity, 0));

                auto target = makeFilled(4, 4, targetFormat, 0xFF123456);
                renderer->setRenderTarget(target);
                renderer->setPendingClear(1);
                EXPECT_FALSE(drawSurfaceSoftware(*renderer, *layer, at, at, c.mode, hasAlpha, c.opacity, 0));
                EXPECT_EQ(renderer->getPendingClear(), 0);
                for (int y = 0; y < 4; ++y)
                    for (int x = 0; x < 4; ++x) {
                        // Only a target with alpha keeps a meaning in the fourth byte.
                        const uint32_t bytes = targetFormat == kSurfaceFormatAlpha ? 0xFFFFFFFFu : 0xFFFFFFu;
                        ASSERT_EQ(pixelAt(*target, x, y) & bytes, pixelAt(*expected, x, y) & bytes)
                            << "at " << x << "," << y;
                    }
            }
    // Red at half alpha over black, as the window shows it; an opaque source lands opaque in a target with
    // alpha.
    auto target = makeFilled(4, 4, kSurfaceFormatOpaque, 0xFFFFFFFF);
    renderer->setRenderTarget(target);
    renderer->setPendingClear(1);
    auto red = makeFilled(4, 4, kSurfaceFormatAlpha, 0x80FF0000);
    EXPECT_FALSE(drawSurfaceSoftware(*renderer, *red, 0, 0, kBlendNormal, true, 255, 0));
    EXPECT_EQ(pixelAt(*target, 2, 2) & 0xFFFFFF, 0x800000u);
    auto withAlpha = makeFilled(4, 4, kSurfaceFormatAlpha, 0x80FFFFFF);
    renderer->setRenderTarget(withAlpha);
    renderer->setPendingClear(1);
    auto opaque = makeFilled(6, 6, kSurfaceFormatOpaque, 0x00ABCDEF);
    EXPECT_FALSE(drawSurfaceSoftware(*renderer, *opaque, -1, -1, kBlendNormal, false, 255, 0));
    EXPECT_EQ(pixelAt(*withAlpha, 3, 3), 0xFFABCDEFu);

    // The back buffer is untouched by all of it.
    renderer->setRenderTarget(nullptr);
    EXPECT_NE(renderer->getRow(0), nullptr);
}

TEST_F(SoftwareRendererTest, ClearAndCaptureWorkOnTheBackBufferWhateverTheTarget) {
    renderer->fill(0x00102030);
    auto offScreen = makeFilled(3, 3, kSurfaceFormatAlpha, 0xFFFFFFFF);
    renderer->setRenderTarget(offScreen);

    auto capture = makeSurface();
    renderer->captureScreen(capture);
    EXPECT_EQ(capture->getWidth(), 8);
    EXPECT_EQ(capture->getHeight(), 6);
    EXPECT_EQ(capture->getFormat(), kSurfaceFormatOpaque);
    EXPECT_EQ(pixelAt(*capture, 7, 5), 0x00102030u);

    renderer->clear();
    EXPECT_EQ(pixelAt(*renderer, 4, 4), 0u);
    EXPECT_EQ(pixelAt(*offScreen, 2, 2), 0xFFFFFFFFu);
    EXPECT_EQ(pixelAt(*capture, 0, 0), 0x00102030u); // a copy, not a view

    renderer->captureScreen(nullptr);
    renderer->captureScreen(renderer->getRenderTarget());
}

// The frame's clear is done when the back buffer is next touched, or dropped by a plain copy that covers it.
TEST_F(SoftwareRendererTest, ClearIsSkippedOnlyUnderACopyOfTheWholeBuffer) {
    auto cover = makeFilled(8, 6, kSurfaceFormatOpaque, 0x11ABCDEF);
    auto small = makeFilled(2, 2, kSurfaceFormatOpaque, 0x22123456);
    struct SCase {
        const char* name;
        std::shared_ptr<CSurface> source;
        int left, mode, opacity;
        uint32_t atOrigin, atCorner; // (0, 0) and (7, 5) afterwards
    };
    const SCase cases[] = {
        // Every byte of the copy lands, the fourth included, as it did after a real clear.
        {"covering copy", cover, 0, kBlendNormal, 255, 0x11ABCDEFu, 0x11ABCDEFu},
        {"part of the buffer", small, 0, kBlendNormal, 255, 0x22123456u, 0u},
        {"covering but moved", cover, 1, kBlendNormal, 255, 0u, 0x11ABCDEFu},
        {"covering, translucent", cover, 0, kBlendNormal, 128, 0x00566778u, 0x00566778u},
        {"covering, added", cover, 0, kBlendAdd, 255, 0x00ABCDEFu, 0x00ABCDEFu},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        renderer->fill(0xFFFFFFFF);
        renderer->clear();
        EXPECT_FALSE(drawSurfaceSoftware(*renderer, *c.source, c.left, 0, c.mode, false, c.opacity, 0));
        EXPECT_EQ(pixelAt(*renderer, 0, 0), c.atOrigin);
        EXPECT_EQ(pixelAt(*renderer, 7, 5), c.atCorner);
    }
    // A clear that nothing follows still shows: read, captured or presented.
    renderer->fill(0xFFFFFFFF);
    renderer->clear();
    auto capture = makeSurface();
    renderer->captureScreen(capture);
    EXPECT_EQ(pixelAt(*capture, 3, 3), 0u);
    renderer->fill(0xFFFFFFFF);
    renderer->clear();
    renderer->present();
    EXPECT_EQ(window.getScreen().pixel(3, 3), 0u);
}

TEST_F(SoftwareRendererTest, PresentRecordsFramesInTheWindow) {
    renderer->fill(0x00000011);
    renderer->present();
    renderer->getRow(2)[3 * 4] = 0x22;
    renderer->present();
    ASSERT_EQ(window.getFrames().size(), 2u);
    EXPECT_EQ(window.getFrames()[0].pixel(3, 2), 0x11u);
    EXPECT_EQ(window.getFrames()[1].pixel(3, 2), 0x22u);
    EXPECT_EQ(window.getFrames()[1].pixel(7, 5), 0x11u);
}

TEST_F(SoftwareRendererTest, PresentCopiesOnlyWhatWindowAndBufferShare) {
    renderer->fill(0x00000033);
    window.resize(10, 4); // wider and lower than the buffer
    renderer->present();
    const CFakeNativeWindow::SFrame& frame = window.getFrames().back();
    EXPECT_EQ(frame.width, 10);
    EXPECT_EQ(frame.pixel(7, 3), 0x33u);
    EXPECT_EQ(frame.pixel(8, 0), 0u);

    window.minimize();
    renderer->present(); // no client area: nothing copied, nothing broken
    EXPECT_EQ(window.getFrames().size(), 2u);
}

TEST_F(SoftwareRendererTest, PresentRectCopiesAPartToAPlace) {
    renderer->clear();
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) renderer->getRow(y)[x * 4] = uint8_t(16 * y + x);

    // Source (6, 4) 3x3 reaches past the buffer: 2x2 of it lands at (1, 1).
    EXPECT_FALSE(renderer->presentRect(TRect<int>(1, 1, 3, 3, true), TRect<int>(6, 4, 3, 3, true)));
    const CFakeNativeWindow::SFrame& frame = window.getFrames().back();
    EXPECT_EQ(frame.pixel(1, 1), uint32_t(16 * 4 + 6));
    EXPECT_EQ(frame.pixel(2, 2), uint32_t(16 * 5 + 7));
    EXPECT_EQ(frame.pixel(3, 3), 0u);
    EXPECT_EQ(frame.pixel(0, 0), 0u);

    // Cut to the target rectangle too.
    EXPECT_FALSE(renderer->presentRect(TRect<int>(5, 0, 1, 1, true), TRect<int>(1, 1, 4, 4, true)));
    EXPECT_EQ(window.getFrames().back().pixel(5, 0), 17u);
    EXPECT_EQ(window.getFrames().back().pixel(6, 0), 0u);
    EXPECT_EQ(window.getFrames().back().pixel(5, 1), 0u);

    EXPECT_TRUE(renderer->presentRect(TRect<int>(0, 0, 2, 2, true), TRect<int>(8, 0, 2, 2, true)));
    EXPECT_TRUE(renderer->presentRect(TRect<int>(8, 6, 2, 2, true), TRect<int>(0, 0, 2, 2, true)));
}

std::shared_ptr<CSurface> randomFilled(std::mt19937& random, int width, int height, ESurfaceFormat format) {
    auto surface = makeFilled(width, height, format, 0);
    for (int y = 0; y < height; ++y)
        for (int i = 0; i < width * 4; ++i) {
            const uint32_t pick = random() % 4;
            surface->getRow(y)[i] = pick == 0 ? 0 : pick == 1 ? 255 : uint8_t(random());
        }
    return surface;
}

// Surfaces as drawn characters and backgrounds are: alpha 255 over the body, random values at the edges (or,
// for a background, now and then inside it).
void makeBodied(std::mt19937& random, CSurface& surface, int width, int height, ESurfaceFormat format) {
    ASSERT_FALSE(surface.create(width, height, format, kSurfaceFlagNone));
    const int inset = format == kSurfaceFormatOpaque ? 0 : int(random() % 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* pixel = surface.getRow(y) + size_t(x) * 4;
            for (int i = 0; i < 4; ++i) pixel[i] = uint8_t(random());
            const bool body = x >= inset && x < width - inset && y >= inset && y < height - inset;
            if (body && random() % 32 != 0) pixel[3] = 255;
        }
}

// A copy read without writing, so that the surface keeps what it knows of its opaque pixels.
std::shared_ptr<CSurface> readCopy(CSurface& surface) {
    auto copy = makeFilled(surface.getWidth(), surface.getHeight(), surface.getFormat(), 0);
    for (int y = 0; y < surface.getHeight(); ++y)
        std::memcpy(copy->getRow(y), surface.readRow(y), size_t(surface.getWidth()) * 4);
    return copy;
}

// A put-off copy of the background and the layers over it give the bytes that copying first and blending
// after give: layers that meet, overlap or fall partly outside, layers drawn at once (not held) and other
// modes and sources without alpha in between, at opacities from 0 to 255, over several bands of rows. Each
// frame is checked in the buffer, or as the present gives it to the window band by band. Backgrounds and
// layers with opaque bodies are kept from frame to frame, so that the bodies hide what lies under them,
// and are changed now and then between frames in each way a surface's pixels change.
TEST(SoftwareRendererDeferredCopyTest, LayersOverAPutOffCopyGiveTheSameBytes) {
    const int width = 37, height = 40;
    CFakeNativeWindow window(width, height);
    auto renderer = makeSoftwareRenderer();
    ASSERT_FALSE(renderer->initialize(&window));
    std::mt19937 random(21);
    std::vector<std::shared_ptr<CSurface>> keptBackgrounds, keptLayers;
    for (int i = 0; i < 2; ++i) {
        keptBackgrounds.push_back(makeSurface());
        makeBodied(random, *keptBackgrounds.back(), width + 3, height + 2, kSurfaceFormatOpaque);
    }
    // The last is a surface without alpha whose fourth byte is read as alpha, as a masked one's is.
    for (int i = 0; i < 4; ++i) {
        keptLayers.push_back(makeSurface());
        makeBodied(random, *keptLayers.back(), 8 + int(random() % 23), 8 + int(random() % 30),
                   i == 3 ? kSurfaceFormatOpaque : kSurfaceFormatAlpha);
    }
    auto change = [&](CSurface& surface) {
        const int x = int(random() % uint32_t(surface.getWidth()));
        const int y = int(random() % uint32_t(surface.getHeight()));
        switch (random() % 5) {
        case 0:
            surface.getRow(y)[x * 4 + 3] = uint8_t(random() % 2 ? 254 : 255);
            break;
        case 1:
            surface.fill(random() % 2 ? 0xFF000000u | uint32_t(random()) : uint32_t(random()));
            break;
        case 2:
            surface.clear();
            break;
        case 3:
            surface.getRow(y)[x * 4] ^= 1;
            surface.unlock();
            break;
        default:
            makeBodied(random, surface, surface.getWidth(), surface.getHeight(), surface.getFormat());
            break;
        }
    };

    for (int frame = 0; frame < 600; ++frame) {
        SCOPED_TRACE(::testing::Message() << "frame " << frame);
        for (auto& kept : keptBackgrounds)
            if (random() % 16 == 0) change(*kept);
        for (auto& kept : keptLayers)
            if (random() % 16 == 0) change(*kept);
        std::shared_ptr<CSurface> background =
            random() % 4 == 0 ? randomFilled(random, width + 3, height + 2, kSurfaceFormatOpaque)
                              : keptBackgrounds[random() % keptBackgrounds.size()];
        const int offsetX = -int(random() % 4), offsetY = -int(random() % 3);
        auto expected = makeFilled(width, height, kSurfaceFormatOpaque, 0);
        renderer->clear();
        EXPECT_FALSE(drawSurfaceSoftware(*renderer, *background, offsetX, offsetY, kBlendNormal, false, 255,
                                         0, background));
        copyPixelRect(*expected, *readCopy(*background),
                      SBlitRect{-offsetX, -offsetY, 0, 0, width, height, true});
        const int layers = 1 + int(random() % 8);
        for (int i = 0; i < layers; ++i) {
            // Kept layers go where a put-off copy takes them: normal mode, with alpha, held.
            const bool kept = random() % 4 != 0;
            std::shared_ptr<CSurface> layer = kept
                                                  ? keptLayers[random() % keptLayers.size()]
                                                  : randomFilled(random, 1 + int(random() % 30),
                                                                 1 + int(random() % 30), kSurfaceFormatAlpha);
            const int layerWidth = layer->getWidth(), layerHeight = layer->getHeight();
            const int left = int(random() % (width + 10)) - 8, top = int(random() % (height + 10)) - 8;
            const int modes[] = {kBlendNormal, kBlendNormal, kBlendNormal,
                                 kBlendNormal, kBlendNormal, kBlendAdd};
            const int mode = kept ? kBlendNormal : modes[random() % 6];
            const bool alpha = kept || random() % 8 != 0;
            const int opacities[] = {255, 255, 255, 128, 254, 1, 0};
            const int opacity = opacities[random() % 7];
            const bool held = kept || random() % 8 != 0;
            const std::shared_ptr<CSurface> pixels = readCopy(*layer);
            drawSurfaceSoftware(*renderer, *layer, left, top, mode, alpha, opacity, 0,
                                held ? layer : std::shared_ptr<ISurface>());
            const SBlitRect rect = intersectSurfaceRects(TRect<int>(left, top, layerWidth, layerHeight, true),
                                                         TRect<int>(0, 0, width, height, true));
            blendPixelRect(*expected, *pixels, rect, mode, alpha, opacity, 0);
        }
        if (frame % 2) {
            renderer->present();
            const CFakeNativeWindow::SFrame& shown = window.getFrames().back();
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    ASSERT_EQ(shown.pixel(x, y), pixelAt(*expected, x, y)) << x << "," << y;
        }
        for (int y = 0; y < height; ++y)
            ASSERT_EQ(std::memcmp(renderer->getRow(y), expected->getRow(y), size_t(width) * 4), 0)
                << "row " << y;
    }
}

// Hundreds of sprites piled over a buffer several 64-pixel words wide, as a crowded scene has them: opaque
// bodies that hide one another, sprites wider than a word or crossing word edges, some translucent, some
// kept for later frames so that their opaque runs are known. The put-off copy gives the bytes of copying
// first and blending each sprite after.
TEST(SoftwareRendererDeferredCopyTest, ManyOverlappingSpritesGiveTheSameBytes) {
    struct SCase {
        int width, height, sprites, maxSpriteWidth;
    };
    const SCase cases[] = {{200, 40, 300, 70}, {130, 24, 60, 140}, {64, 20, 40, 20}, {257, 30, 500, 33}};
    std::mt19937 random(44);
    for (const SCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "width " << c.width << ", sprites " << c.sprites);
        CFakeNativeWindow window(c.width, c.height);
        auto renderer = makeSoftwareRenderer();
        ASSERT_FALSE(renderer->initialize(&window));
        auto background = makeSurface();
        makeBodied(random, *background, c.width + 1, c.height, kSurfaceFormatOpaque);
        std::vector<std::shared_ptr<CSurface>> sprites;
        for (int i = 0; i < 12; ++i) {
            sprites.push_back(makeSurface());
            makeBodied(random, *sprites.back(), 8 + int(random() % uint32_t(c.maxSpriteWidth - 7)),
                       4 + int(random() % 20), kSurfaceFormatAlpha);
        }
        // The first frames learn which surfaces stay unchanged; later ones skip what the bodies hide.
        for (int frame = 0; frame < 4; ++frame) {
            SCOPED_TRACE(::testing::Message() << "frame " << frame);
            auto expected = makeFilled(c.width, c.height, kSurfaceFormatOpaque, 0);
            renderer->clear();
            ASSERT_FALSE(
                drawSurfaceSoftware(*renderer, *background, -1, 0, kBlendNormal, false, 255, 0, background));
            copyPixelRect(*expected, *readCopy(*background), SBlitRect{1, 0, 0, 0, c.width, c.height, true});
            for (int i = 0; i < c.sprites; ++i) {
                const std::shared_ptr<CSurface>& sprite = sprites[random() % sprites.size()];
                const int left = int(random() % uint32_t(c.width + 20)) - 10;
                const int top = int(random() % uint32_t(c.height + 10)) - 5;
                const int opacity = random() % 8 == 0 ? 200 : 255;
                drawSurfaceSoftware(*renderer, *sprite, left, top, kBlendNormal, true, opacity, 0, sprite);
                const SBlitRect rect = intersectSurfaceRects(
                    TRect<int>(left, top, sprite->getWidth(), sprite->getHeight(), true),
                    TRect<int>(0, 0, c.width, c.height, true));
                blendPixelRect(*expected, *readCopy(*sprite), rect, kBlendNormal, true, opacity, 0);
            }
            for (int y = 0; y < c.height; ++y)
                ASSERT_EQ(std::memcmp(renderer->getRow(y), expected->getRow(y), size_t(c.width) * 4), 0)
                    << "row " << y;
        }
    }
}

// What comes after a put-off copy: a clear, a fill, another target and the present each see the copy as
// done, or gone when they replace it.
TEST(SoftwareRendererDeferredCopyTest, ClearFillTargetsAndPresentSeeTheCopy) {
    CFakeNativeWindow window(4, 2);
    auto renderer = makeSoftwareRenderer();
    ASSERT_FALSE(renderer->initialize(&window));
    std::shared_ptr<ISurface> background = makeFilled(4, 2, kSurfaceFormatOpaque, 0x11223344);
    auto put = [&] {
        drawSurfaceSoftware(*renderer, *background, 0, 0, kBlendNormal, false, 255, 0, background);
    };

    put();
    renderer->clear();
    EXPECT_EQ(pixelAt(*renderer, 3, 1), 0u);

    put();
    renderer->fill(0xFF000001);
    EXPECT_EQ(pixelAt(*renderer, 3, 1), 0xFF000001u);

    // Drawing elsewhere may change the copy's source: the copy is made before.
    put();
    renderer->setRenderTarget(background);
    background->fill(0x55555555);
    renderer->setRenderTarget(nullptr);
    EXPECT_EQ(pixelAt(*renderer, 0, 0), 0x11223344u);

    put();
    renderer->present();
    ASSERT_EQ(window.getFrames().size(), 1u);
    EXPECT_EQ(window.getFrames()[0].pixel(2, 1), 0x55555555u);

    // A window smaller than the buffer takes what fits.
    window.resize(3, 1);
    background->fill(0x66666666);
    put();
    renderer->present();
    ASSERT_EQ(window.getFrames().size(), 2u);
    EXPECT_EQ(window.getFrames()[1].pixel(2, 0), 0x66666666u);
    EXPECT_EQ(pixelAt(*renderer, 3, 1), 0x66666666u);
}

} // namespace
} // namespace tolvane
