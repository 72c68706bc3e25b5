#include "display/gpu_layer.h"
#include "display/layer_set.h"
#include "display/matrix_2d.h"
#include "graphics/gpu_hlsl_compiler.h"
#include "graphics/gpu_renderer.h"
#include "graphics/gpu_surface.h"
#include "graphics/software_renderer.h"
#include "tests/support/fake_native_window.h"
#include "tests/unit/gpu/gpu_test_window.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace tolvane {
namespace {

constexpr int kWidth = 40;
constexpr int kHeight = 30;

using TPixelFunction = std::function<uint32_t(int x, int y)>;

void paint(ISurface& surface, int width, int height, ESurfaceFormat format, const TPixelFunction& pixel,
           ESurfaceFlags flags = kSurfaceFlagNone) {
    ASSERT_FALSE(surface.create(width, height, format, flags));
    surface.lock();
    for (int y = 0; y < height; ++y) {
        uint8_t* row = surface.getRow(y);
        for (int x = 0; x < width; ++x) {
            const uint32_t value = pixel(x, y);
            if (format == kSurfaceFormatGray)
                row[x] = uint8_t(value);
            else
                std::memcpy(row + x * 4, &value, 4);
        }
    }
    surface.unlock();
}

uint32_t pixelOf(ISurface& surface, int x, int y) {
    return surface.getPixel(TPoint<int>(x, y));
}

// Images with every byte varying, so that each blend formula is seen over the whole range.
uint32_t foreImage(int x, int y) {
    const uint32_t b = uint32_t(x * 11 + y * 3) & 255, g = uint32_t(x * 5 + y * 17) & 255;
    const uint32_t r = uint32_t(x * 23 + y * 7) & 255, a = uint32_t(x * 13 + y * 29 + 40) & 255;
    return a << 24 | r << 16 | g << 8 | b;
}
uint32_t backImage(int x, int y) {
    const uint32_t b = uint32_t(x * 6 + 20) & 255, g = uint32_t(y * 8 + 10) & 255,
                   r = uint32_t((x + y) * 4) & 255;
    const uint32_t a = uint32_t(x * 9 + y * 5 + 60) & 255;
    return a << 24 | r << 16 | g << 8 | b;
}
uint32_t maskImage(int x, int y) {
    return uint32_t(x * 17 + y * 9) & 255;
}

class GpuTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!window.get()) GTEST_SKIP() << "no OpenGL window: " << SDL_GetError();
        renderer = makeGpuRendererWithLayers(contexts.factory());
        renderer->setErrorReporter([this](const std::string& caption, const std::string& text) {
            reports.push_back(caption + ": " + text);
        });
        if (renderer->initialize(window.get())) GTEST_SKIP() << "no OpenGL 3.3 context here";
        ASSERT_FALSE(software->initialize(&softwareWindow));
    }

    std::shared_ptr<ILayer> layerOn(IGraphicsRenderer& target, ESurfaceFormat format,
                                    const TPixelFunction& pixel, int width, int height) {
        auto surface = target.createSurface();
        paint(*surface, width, height, format, pixel);
        auto layer = target.createLayer();
        layer->setSurface(surface);
        return layer;
    }

    // The GPU back buffer as a CPU surface.
    std::shared_ptr<CSurface> gpuScreen() {
        auto screen = makeSurface();
        renderer->captureScreen(screen);
        return screen;
    }

    // Largest difference of one channel between the two renderers' pixels over the given area, with colours
    // weighted by their alpha when the target keeps alpha (where alpha is small, a colour is barely seen and
    // its rounding is divided by that alpha).
    static int largestDifference(ISurface& a, ISurface& b, int width, int height, bool premultiply) {
        int worst = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint32_t p = pixelOf(a, x, y), q = pixelOf(b, x, y);
                const int pa = int(p >> 24), qa = int(q >> 24);
                for (int shift = 0; shift < 24; shift += 8) {
                    int pc = int((p >> shift) & 255), qc = int((q >> shift) & 255);
                    if (premultiply) {
                        pc = pc * pa / 255;
                        qc = qc * qa / 255;
                    }
                    worst = std::max(worst, std::abs(pc - qc));
                }
                if (premultiply) worst = std::max(worst, std::abs(pa - qa));
            }
        return worst;
    }

    CGpuTestWindow window{kWidth, kHeight};
    STestContextFactory contexts;
    std::shared_ptr<CGpuRenderer> renderer;
    std::vector<std::string> reports;
    CFakeNativeWindow softwareWindow{kWidth, kHeight};
    std::shared_ptr<CSoftwareRenderer> software = makeSoftwareRenderer(makeSoftwareLayer);
};

TEST_F(GpuTest, RendererBasics) {
    EXPECT_EQ(renderer->getWidth(), kWidth);
    EXPECT_EQ(renderer->getHeight(), kHeight);
    // llvmpipe offers OpenGL 4.5, which has compute shaders: the level of the upscaling pass.
    EXPECT_EQ(renderer->getFeatureLevel(), CGpuRenderer::kFeatureLevel11_0);
    EXPECT_FALSE(renderer->getBuiltinPixelShader(-1));
    EXPECT_FALSE(renderer->getBuiltinPixelShader(168));
    const int compiled = renderer->getCompileCount();
    auto first = renderer->getBuiltinPixelShader(23);
    ASSERT_TRUE(first);
    EXPECT_EQ(renderer->getBuiltinPixelShader(23), first);
    EXPECT_EQ(renderer->getCompileCount(), compiled + 1);
    // Every built-in text compiles.
    for (int i = 0; i < CGpuRenderer::kBuiltinShaderCount; ++i)
        EXPECT_TRUE(renderer->getBuiltinPixelShader(i)) << i;
    EXPECT_TRUE(reports.empty());

    auto target = renderer->createSurface();
    ASSERT_FALSE(target->create(30, 20, kSurfaceFormatAlpha, kSurfaceFlagRenderTarget));
    renderer->setRenderTarget(target);
    EXPECT_EQ(renderer->getTargetWidth(), 30);
    EXPECT_EQ(renderer->getTargetHeight(), 20);
    renderer->setRenderTarget(nullptr);
    EXPECT_EQ(renderer->getTargetWidth(), kWidth);
    EXPECT_FALSE(renderer->getRenderTarget());

    // A render target needs a 32-bit format.
    EXPECT_TRUE(renderer->createSurface()->create(4, 4, kSurfaceFormatGray, kSurfaceFlagRenderTarget));
}

TEST_F(GpuTest, RendererIsFreedWithItsLastSurfaceAndLayer) {
    std::weak_ptr<CGpuRenderer> weak = renderer;
    {
        auto layer = layerOn(*renderer, kSurfaceFormatAlpha, foreImage, 4, 4);
        renderer.reset();
        EXPECT_FALSE(weak.expired()) << "the layer and its surface keep the renderer";
        layer->draw(CMatrix2D(), 1.0f);
    }
    EXPECT_TRUE(weak.expired()) << "the back buffer must not keep its own renderer alive";
}

TEST_F(GpuTest, SurfacesUploadReadBackAndSnapshot) {
    // A gray image samples as gray, not red.
    auto gray = layerOn(
        *renderer, kSurfaceFormatGray, [](int x, int) { return uint32_t(x * 20); }, 8, 4);
    renderer->clear();
    gray->draw(CMatrix2D(), 1.0f);
    auto screen = gpuScreen();
    EXPECT_EQ(pixelOf(*screen, 5, 1) & 0xFFFFFF, 0x646464u);

    // create twice with the same arguments keeps the texture.
    auto image = std::static_pointer_cast<CGpuSurface>(renderer->createSurface());
    ASSERT_FALSE(image->create(4, 4, kSurfaceFormatOpaque, kSurfaceFlagNone));
    image->fill(0xFF0000FF);
    const unsigned texture = image->getShaderResourceView();
    ASSERT_NE(texture, 0u);
    ASSERT_FALSE(image->create(4, 4, kSurfaceFormatOpaque, kSurfaceFlagNone));
    EXPECT_EQ(image->getTexture(), texture);
    EXPECT_TRUE(image->snapshot()) << "only render targets have snapshots";

    // Pixels written without lock stay on the CPU; after lock they are uploaded on next sampling.
    auto layer = renderer->createLayer();
    layer->setSurface(image);
    image->getRow(0)[0] = 0; // blue 0 at (0, 0), unseen by the GPU
    renderer->clear();
    layer->draw(CMatrix2D(), 1.0f);
    EXPECT_EQ(pixelOf(*gpuScreen(), 0, 0) & 0xFFFFFF, 0x0000FFu);
    image->lock();
    image->fill(0xFF00FF00);
    image->unlock();
    renderer->clear();
    layer->draw(CMatrix2D(), 1.0f);
    EXPECT_EQ(pixelOf(*gpuScreen(), 0, 0) & 0xFFFFFF, 0x00FF00u);

    // A render target reads back as B, G, R, A top row first, and what the CPU writes after lock is
    // uploaded on unlock.
    auto target = std::static_pointer_cast<CGpuSurface>(renderer->createSurface());
    ASSERT_FALSE(target->create(6, 4, kSurfaceFormatAlpha, kSurfaceFlagRenderTarget));
    auto red = layerOn(
        *renderer, kSurfaceFormatAlpha, [](int, int) { return 0x80FF0000u; }, 6, 1);
    renderer->setRenderTarget(target);
    renderer->setPendingClear(1);
    red->draw(CMatrix2D(), 1.0f);
    renderer->setRenderTarget(nullptr);
    target->lock();
    EXPECT_EQ(pixelOf(*target, 2, 0), 0x80FF0000u);
    EXPECT_EQ(pixelOf(*target, 2, 1), 0u);
    uint32_t blue = 0xFF0000FF;
    std::memcpy(target->getRow(3) + 4, &blue, 4);
    target->unlock();
    auto shown = renderer->createLayer();
    shown->setSurface(target);
    renderer->clear();
    shown->draw(CMatrix2D(), 1.0f);
    EXPECT_EQ(pixelOf(*gpuScreen(), 1, 3) & 0xFFFFFF, 0x0000FFu);

    // A snapshot is sampled until useOwnView.
    EXPECT_FALSE(target->snapshot());
    EXPECT_NE(target->getShaderResourceView(), target->getTexture());
    target->useOwnView();
    EXPECT_EQ(target->getShaderResourceView(), target->getTexture());
}

TEST_F(GpuTest, SurfacesFilledOnAnotherThreadAreUploadedWhenDrawn) {
    auto surface = renderer->createSurface();
    std::thread loader([&] {
        paint(*surface, 4, 4, kSurfaceFormatAlpha, [](int, int) { return 0xFF123456u; });
        // A surface dropped on the loader thread frees its texture on the drawing thread.
        auto dropped = renderer->createSurface();
        paint(*dropped, 2, 2, kSurfaceFormatAlpha, [](int, int) { return 0u; });
    });
    loader.join();
    auto layer = renderer->createLayer();
    layer->setSurface(surface);
    renderer->applyDefaultState();
    renderer->clear();
    layer->draw(CMatrix2D(), 1.0f);
    EXPECT_EQ(pixelOf(*gpuScreen(), 3, 3) & 0xFFFFFF, 0x123456u);
}

struct SEffectCase {
    const char* name;
    int mode;
    int maskKind; // 0 none, 1 mask, 2 rule transition
    bool negative;
    bool gray;
    int colorMultiply;
    float alpha;
    bool alphaTarget; // drawn into a format-2 off-screen target instead of the back buffer
};

class GpuEffectTest : public GpuTest, public ::testing::WithParamInterface<SEffectCase> {};

// The colour effects applied to a pixel on the CPU, in the shader's order: negate, gray, multiply.
uint32_t withEffects(uint32_t pixel, const SEffectCase& c) {
    float r = float((pixel >> 16) & 255) / 255.0f, g = float((pixel >> 8) & 255) / 255.0f,
          b = float(pixel & 255) / 255.0f;
    if (c.negative) r = 1.0f - r, g = 1.0f - g, b = 1.0f - b;
    if (c.gray) r = g = b = std::min(1.0f, r * 0.298912f + g * 0.586611f + b * 0.114478f);
    r *= float((c.colorMultiply >> 16) & 255) / 255.0f;
    g *= float((c.colorMultiply >> 8) & 255) / 255.0f;
    b *= float(c.colorMultiply & 255) / 255.0f;
    auto byte = [](float v) { return uint32_t(std::lround(v * 255.0f)); };
    return (pixel & 0xFF000000u) | byte(r) << 16 | byte(g) << 8 | byte(b);
}

// Draws the case on one renderer: a background layer, then the layer under test at (5, 4); returns the
// pixels drawn into. Software drawing has no colour effects: for it they are baked into the image.
std::shared_ptr<ISurface> drawEffect(IGraphicsRenderer& target, const SEffectCase& c, bool bakeEffects,
                                     const std::function<std::shared_ptr<ISurface>()>& screen) {
    const ESurfaceFormat backFormat = c.alphaTarget ? kSurfaceFormatAlpha : kSurfaceFormatOpaque;
    auto background = target.createSurface();
    paint(*background, kWidth, kHeight, backFormat, backImage);
    auto backLayer = target.createLayer();
    backLayer->setSurface(background);

    auto fore = target.createSurface();
    paint(*fore, 24, 16, kSurfaceFormatAlpha,
          [&](int x, int y) { return bakeEffects ? withEffects(foreImage(x, y), c) : foreImage(x, y); });
    auto layer = target.createLayer();
    layer->setSurface(fore);
    if (c.maskKind) {
        auto mask = target.createSurface();
        paint(*mask, 24, 16, kSurfaceFormatGray, maskImage);
        layer->setMaskSurface(mask);
        EXPECT_TRUE(layer->getMaskSurface());
        if (c.maskKind == 2) layer->setMaskThreshold(32, 120);
    }
    layer->setLayerMode(c.mode);
    if (!bakeEffects) {
        layer->setNegative(c.negative);
        layer->setGrayscale(c.gray);
        layer->setColorMultiply(c.colorMultiply);
    }
    layer->setAlpha(c.alpha);
    layer->setLeft(5.0f);
    layer->setTop(4.0f);

    std::shared_ptr<ISurface> surface;
    if (c.alphaTarget) {
        surface = target.createSurface();
        EXPECT_FALSE(surface->create(kWidth, kHeight, kSurfaceFormatAlpha, kSurfaceFlagRenderTarget));
        target.setRenderTarget(surface);
        target.setPendingClear(1);
    } else {
        target.clear();
    }
    backLayer->draw(CMatrix2D(), 1.0f);
    layer->draw(CMatrix2D(), 1.0f);
    if (c.alphaTarget) {
        target.setRenderTarget(nullptr);
        surface->lock();
        return surface;
    }
    return screen();
}

TEST_P(GpuEffectTest, MatchesSoftwareDrawing) {
    const SEffectCase& c = GetParam();
    auto gpu = drawEffect(*renderer, c, false, [&] { return gpuScreen(); });
    auto cpu = drawEffect(*software, c, true, [&] { return std::static_pointer_cast<ISurface>(software); });
    // Software drawing truncates after each of its 8-bit steps ((a * (b + 1)) >> 8) where the GPU computes
    // in float and rounds once; the two quantisations of a draw (image into layer, layer into target) can
    // each leave the results one step apart.
    EXPECT_LE(largestDifference(*gpu, *cpu, kWidth, kHeight, c.alphaTarget), 2);
    EXPECT_TRUE(reports.empty()) << reports.front();
}

const SEffectCase kEffectCases[] = {
    {"normal", 0, 0, false, false, 0xFFFFFF, 1.0f, false},
    {"normalHalf", 0, 0, false, false, 0xFFFFFF, 0.5f, false},
    {"add", 1, 0, false, false, 0xFFFFFF, 1.0f, false},
    {"multiply", 2, 0, false, false, 0xFFFFFF, 0.8f, false},
    {"screen", 4, 0, false, false, 0xFFFFFF, 0.7f, false},
    {"mask", 0, 1, false, false, 0xFFFFFF, 1.0f, false},
    {"ruleTransition", 0, 2, false, false, 0xFFFFFF, 1.0f, false},
    {"negative", 0, 0, true, false, 0xFFFFFF, 1.0f, false},
    {"grayscale", 0, 0, false, true, 0xFFFFFF, 1.0f, false},
    {"colorMultiply", 0, 0, false, false, 0x80C040, 1.0f, false},
    {"allEffects", 0, 2, true, true, 0x80C040, 0.6f, false},
    {"normalIntoAlpha", 0, 0, false, false, 0xFFFFFF, 1.0f, true},
    {"addIntoAlpha", 1, 0, false, false, 0xFFFFFF, 0.9f, true},
    {"multiplyIntoAlpha", 2, 0, false, false, 0xFFFFFF, 1.0f, true},
    {"screenIntoAlpha", 4, 0, false, false, 0xFFFFFF, 1.0f, true},
    {"maskedIntoAlpha", 0, 1, false, true, 0x80C040, 0.5f, true},
};

INSTANTIATE_TEST_SUITE_P(Effects, GpuEffectTest, ::testing::ValuesIn(kEffectCases),
                         [](const ::testing::TestParamInfo<SEffectCase>& info) { return info.param.name; });

// A picture of smooth gradients turned and enlarged, so that both renderers filter it. Inside the picture
// (away from its edges, where the GPU cuts the quad sharply and software drawing fades over one pixel) the
// colours agree up to where each samples: the GPU at pixel centres against texel centres, software at pixel
// corners against texel corners, which for a turned and scaled picture puts the two up to about half a
// texel apart, at most 9 steps of these gradients (12 and 15 a texel, 9 a texel diagonally).
std::shared_ptr<ISurface> drawRotated(IGraphicsRenderer& target,
                                      const std::function<std::shared_ptr<ISurface>()>& screen) {
    auto surface = target.createSurface();
    paint(*surface, 16, 12, kSurfaceFormatOpaque, [](int x, int y) {
        return 0xFF000000u | uint32_t(64 + x * 12) << 16 | uint32_t(64 + y * 15) << 8 |
               uint32_t(64 + (x + y) * 9 / 2);
    });
    auto layer = target.createLayer();
    layer->setSurface(surface);
    layer->setLeft(12.0f);
    layer->setTop(2.0f);
    layer->setRotate(30.0f);
    layer->setXScale(1.5f);
    layer->setYScale(1.5f);
    target.clear();
    layer->draw(CMatrix2D(), 1.0f);
    return screen();
}

TEST_F(GpuTest, RotatedAndScaledLayerMatchesSoftwareInside) {
    auto gpu = drawRotated(*renderer, [&] { return gpuScreen(); });
    auto cpu = drawRotated(*software, [&] { return std::static_pointer_cast<ISurface>(software); });
    int inside = 0, worst = 0;
    for (int y = 2; y < kHeight - 2; ++y)
        for (int x = 2; x < kWidth - 2; ++x) {
            bool covered = true;
            for (int dy = -2; dy <= 2 && covered; ++dy)
                for (int dx = -2; dx <= 2 && covered; ++dx)
                    covered = (pixelOf(*cpu, x + dx, y + dy) & 0xFFFFFF) != 0 &&
                              (pixelOf(*gpu, x + dx, y + dy) & 0xFFFFFF) != 0;
            if (!covered) continue;
            ++inside;
            const uint32_t p = pixelOf(*gpu, x, y), q = pixelOf(*cpu, x, y);
            for (int shift = 0; shift < 24; shift += 8)
                worst = std::max(worst, std::abs(int((p >> shift) & 255) - int((q >> shift) & 255)));
        }
    EXPECT_GT(inside, 100);
    // A turn the wrong way, a mirrored picture or a wrong scale would put whole texels apart (12 or more).
    EXPECT_LE(worst, 9);
}

TEST_F(GpuTest, ColorKeyLeavesTheSharedImageAlone) {
    auto image = renderer->createSurface();
    paint(*image, 4, 2, kSurfaceFormatAlpha, [](int x, int) { return x % 2 ? 0xFF00FF00u : 0xFFFF0000u; });
    auto layer = renderer->createLayer();
    layer->setSurface(image);
    layer->setColorKey(0x00FF00);
    layer->setLayerMode(ILayer::kLayerModeColorKey);
    renderer->clear();
    layer->draw(CMatrix2D(), 1.0f);
    auto screen = gpuScreen();
    EXPECT_EQ(pixelOf(*screen, 0, 0) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(pixelOf(*screen, 1, 0) & 0xFFFFFF, 0u) << "the key colour is transparent";
    // Other holders of the image still see every pixel opaque.
    EXPECT_EQ(pixelOf(*image, 1, 0), 0xFF00FF00u);
    auto plain = renderer->createLayer();
    plain->setSurface(image);
    renderer->clear();
    plain->draw(CMatrix2D(), 1.0f);
    EXPECT_EQ(pixelOf(*gpuScreen(), 1, 0) & 0xFFFFFF, 0x00FF00u);
}

// A picture wider or taller than the largest texture gets none: it is reported once, in the error format of
// the other GPU objects, and draws nothing, where it drew an opaque black box over what lay beneath. A render
// target too large takes no draws, which went to whatever framebuffer was bound.
TEST_F(GpuTest, APictureBeyondTheTextureLimitIsReportedAndDrawsNothing) {
    const int limit = renderer->getMaxTextureSize();
    ASSERT_GT(limit, 0);
    auto below = layerOn(
        *renderer, kSurfaceFormatOpaque, [](int, int) { return 0xFFFF0000u; }, kWidth, kHeight);
    const struct {
        const char* label;
        int width, height;
        ESurfaceFormat format;
        const char* call;
    } cases[] = {
        {"too wide", limit + 1, 2, kSurfaceFormatAlpha, "glTexImage2D(GL_TEXTURE_2D,0,GL_RGBA8,"},
        {"too tall", 2, limit + 1, kSurfaceFormatOpaque, "glTexImage2D(GL_TEXTURE_2D,0,GL_RGBA8,"},
        {"gray too wide", limit + 1, 2, kSurfaceFormatGray, "glTexImage2D(GL_TEXTURE_2D,0,GL_R8,"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        reports.clear();
        auto huge = layerOn(
            *renderer, c.format, [](int, int) { return 0xFF00FF00u; }, c.width, c.height);
        for (int frame = 0; frame < 2; ++frame) {
            renderer->clear();
            below->draw(CMatrix2D(), 1.0f);
            huge->draw(CMatrix2D(), 1.0f);
            auto screen = gpuScreen();
            EXPECT_EQ(pixelOf(*screen, 0, 0) & 0xFFFFFF, 0xFF0000u);
            EXPECT_EQ(pixelOf(*screen, 1, 1) & 0xFFFFFF, 0xFF0000u);
        }
        ASSERT_EQ(reports.size(), 1u) << "once, not at every frame";
        const std::string size = std::to_string(c.width) + "," + std::to_string(c.height);
        EXPECT_EQ(reports[0].find(std::string("Error: ") + c.call + size + ",0,"), 0u) << reports[0];
        EXPECT_NE(reports[0].find(",GL_UNSIGNED_BYTE,NULL) failed. (0x00000501)"), std::string::npos)
            << reports[0];
    }

    reports.clear();
    auto target = renderer->createSurface();
    ASSERT_FALSE(target->create(limit + 1, 1, kSurfaceFormatAlpha, kSurfaceFlagRenderTarget));
    renderer->clear();
    below->draw(CMatrix2D(), 1.0f);
    renderer->setRenderTarget(target);
    renderer->clear();
    auto green = layerOn(
        *renderer, kSurfaceFormatOpaque, [](int, int) { return 0xFF00FF00u; }, 4, 4);
    green->draw(CMatrix2D(), 1.0f);
    renderer->setRenderTarget(nullptr);
    EXPECT_EQ(pixelOf(*gpuScreen(), 1, 1) & 0xFFFFFF, 0xFF0000u)
        << "the draws into the target went elsewhere";
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(GpuTest, LayerShaderChoiceAndMaskRules) {
    auto layer = std::static_pointer_cast<CGpuLayer>(renderer->createLayer());
    auto image = renderer->createSurface();
    paint(*image, 8, 8, kSurfaceFormatAlpha, foreImage);
    layer->setSurface(image);
    EXPECT_EQ(layer->builtinShaderIndex(false), 0);
    EXPECT_EQ(layer->builtinShaderIndex(true), 72);
    layer->setColorMultiply(0xFF00FF);
    EXPECT_EQ(layer->builtinShaderIndex(false), 1);
    layer->setLayerMode(ILayer::kLayerModeMultiply);
    EXPECT_EQ(layer->builtinShaderIndex(false), 49);
    layer->setLayerMode(ILayer::kLayerModeScreen);
    EXPECT_EQ(layer->builtinShaderIndex(true), 121);

    auto wrongSize = renderer->createSurface();
    paint(*wrongSize, 4, 8, kSurfaceFormatGray, maskImage);
    layer->setMaskSurface(wrongSize);
    EXPECT_FALSE(layer->getMaskSurface());
    auto mask = renderer->createSurface();
    paint(*mask, 8, 8, kSurfaceFormatGray, maskImage);
    layer->setMaskSurface(mask);
    EXPECT_TRUE(layer->getMaskSurface());
    layer->setMaskThreshold(-1, 0);
    EXPECT_EQ(layer->builtinShaderIndex(false), 24 + 8 + 1);
    layer->setMaskThreshold(32, 100);
    EXPECT_EQ(layer->builtinShaderIndex(false), 24 + 16 + 1);

    // A clip of (2, 2)-(5, 5) shows a 4 x 4 part of the surface at the layer's position.
    auto plain = renderer->createLayer();
    plain->setSurface(image);
    plain->setClip(TRect<float>(2.0f, 2.0f, 5.0f, 5.0f, false));
    renderer->clear();
    plain->draw(CMatrix2D(), 1.0f);
    auto screen = gpuScreen();
    const uint32_t expected = foreImage(2, 2);
    const uint32_t a = expected >> 24;
    EXPECT_NEAR(int((pixelOf(*screen, 0, 0) >> 16) & 255), int(((expected >> 16) & 255) * a / 255), 1);
    EXPECT_EQ(pixelOf(*screen, 4, 0) & 0xFFFFFF, 0u);
    EXPECT_EQ(pixelOf(*screen, 0, 4) & 0xFFFFFF, 0u);
}

// A group of two overlapping layers drawn through an off-screen surface and shown at half opacity, then a
// transition: the screen drawn into a target and wiped over a background with a rule image.
std::shared_ptr<ISurface> drawGroupAndTransition(const std::shared_ptr<IGraphicsRenderer>& target,
                                                 const std::function<std::shared_ptr<ISurface>()>& screen) {
    auto wrapper = [&](uint32_t colour, int width, int height, float left, float top) {
        auto surface = target->createSurface();
        paint(*surface, width, height, kSurfaceFormatAlpha,
              [&](int x, int y) { return colour ^ uint32_t(x * 8 + y * 3); });
        auto layer = target->createLayer();
        layer->setSurface(surface);
        auto set = std::make_shared<CLayerSet>(target, layer);
        set->setLeft(left);
        set->setTop(top);
        return set;
    };
    auto root = std::make_shared<CLayerSet>(target);
    auto group = std::make_shared<CLayerSet>(target);
    root->setLayer("back", wrapper(0xFF204060, kWidth, kHeight, 0.0f, 0.0f));
    root->setLayer("g", group);
    group->setLayer("1", wrapper(0xC0F08000, 20, 12, 2.0f, 3.0f));
    group->setLayer("2", wrapper(0xA00040F0, 16, 14, 10.0f, 8.0f));
    root->flip();
    group->setIntermediateRender(true);
    group->setAlpha(0.5f);

    auto page = target->createSurface();
    EXPECT_FALSE(page->create(kWidth, kHeight, kSurfaceFormatOpaque, kSurfaceFlagRenderTarget));
    target->setRenderTarget(page);
    target->setPendingClear(1);
    root->draw(CMatrix2D(), 1.0f);
    root->clearDrawnFlags();
    target->setRenderTarget(nullptr);

    auto background = target->createSurface();
    paint(*background, kWidth, kHeight, kSurfaceFormatOpaque, backImage);
    auto backLayer = target->createLayer();
    backLayer->setSurface(background);
    auto rule = target->createSurface();
    paint(*rule, kWidth, kHeight, kSurfaceFormatGray, [](int x, int y) { return uint32_t(x * 6 + y * 2); });
    auto wipe = target->createLayer();
    wipe->setSurface(page);
    wipe->setMaskSurface(rule);
    wipe->setMaskThreshold(40, 128);
    target->clear();
    backLayer->draw(CMatrix2D(), 1.0f);
    wipe->draw(CMatrix2D(), 1.0f);
    return screen();
}

TEST_F(GpuTest, GroupsAndTransitionsMatchSoftwareDrawing) {
    auto gpu = drawGroupAndTransition(renderer, [&] { return gpuScreen(); });
    auto cpu = drawGroupAndTransition(software, [&] { return std::static_pointer_cast<ISurface>(software); });
    // One more quantisation than a single draw: the group's surface, the page and the screen.
    EXPECT_LE(largestDifference(*gpu, *cpu, kWidth, kHeight, false), 3);
    EXPECT_TRUE(reports.empty());
}

// How many of the width x height pixels of the window, as read back from its framebuffer, differ from the
// frame's in colour. The window counts rows from the bottom; its alpha has no meaning.
int windowMismatches(const std::vector<uint32_t>& window, ISurface& frame, int width, int height) {
    int mismatches = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if ((window[size_t((height - 1 - y) * width + x)] & 0xFFFFFF) !=
                (pixelOf(frame, x, y) & 0xFFFFFF))
                ++mismatches;
    return mismatches;
}

TEST_F(GpuTest, PresentPutsTheFrameOnTheWindowUnchangedAndKeepsTheTarget) {
    ASSERT_TRUE(contexts.last);
    std::vector<uint32_t> window(size_t(kWidth) * kHeight);
    contexts.last->beforeSwap = [&window] {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glReadPixels(0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_BYTE, window.data());
    };
    // Every colour byte varies, and the edge rows and columns differ, so a flip or a shift by one is seen.
    auto layer = layerOn(*renderer, kSurfaceFormatAlpha, foreImage, kWidth, kHeight);
    auto target = renderer->createSurface();
    ASSERT_FALSE(target->create(8, 8, kSurfaceFormatAlpha, kSurfaceFlagRenderTarget));
    for (int frame = 0; frame < 2; ++frame) {
        renderer->setRenderTarget(nullptr);
        renderer->clear();
        layer->draw(CMatrix2D(), 1.0f);
        // A frame presented while another target is current leaves that target current.
        renderer->setRenderTarget(target);
        renderer->present();
        EXPECT_EQ(renderer->getRenderTarget(), target);
        GLint bound = 0;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
        EXPECT_EQ(GLuint(bound), dynamic_cast<CGpuSurface&>(*target).getRenderTargetView());
        renderer->setRenderTarget(nullptr);
        EXPECT_EQ(windowMismatches(window, *gpuScreen(), kWidth, kHeight), 0) << "frame " << frame;
    }
    EXPECT_TRUE(reports.empty());
}

// The present draws the frame through the layer program with bilinear sampling: at a real window's size,
// where the interpolated texture coordinates lose the most precision, each texel must still land unmixed.
TEST(GpuPresentTest, FullSizedWindowsGetTheFrameByteForByte) {
    for (const auto& size : {std::pair<int, int>{1280, 720}, std::pair<int, int>{1023, 577}}) {
        const int width = size.first, height = size.second;
        CGpuTestWindow window{width, height};
        if (!window.get()) GTEST_SKIP() << "no OpenGL window: " << SDL_GetError();
        STestContextFactory contexts;
        auto renderer = makeGpuRendererWithLayers(contexts.factory());
        std::vector<std::string> reports;
        renderer->setErrorReporter([&reports](const std::string& caption, const std::string& text) {
            reports.push_back(caption + ": " + text);
        });
        if (renderer->initialize(window.get())) GTEST_SKIP() << "no OpenGL 3.3 context here";
        ASSERT_TRUE(contexts.last);
        std::vector<uint32_t> shown(size_t(width) * height);
        contexts.last->beforeSwap = [&] {
            glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, shown.data());
        };
        // Random colours, with the first rows at the extremes 0 and 255 of every channel.
        std::mt19937 random{uint32_t(width)};
        auto image = renderer->createSurface();
        paint(*image, width, height, kSurfaceFormatOpaque, [&random](int, int y) {
            if (y == 0) return 0xFF000000u;
            if (y == 1) return 0xFFFFFFFFu;
            return uint32_t(random()) | 0xFF000000u;
        });
        auto layer = renderer->createLayer();
        layer->setSurface(image);
        renderer->setRenderTarget(nullptr);
        renderer->clear();
        layer->draw(CMatrix2D(), 1.0f);
        renderer->present();
        auto screen = makeSurface();
        renderer->captureScreen(screen);
        EXPECT_EQ(windowMismatches(shown, *screen, width, height), 0) << width << "x" << height;
        EXPECT_TRUE(reports.empty());
    }
}

TEST_F(GpuTest, DeviceListenersAreCalledInKeyOrderFromACopy) {
    std::vector<std::string> calls;
    renderer->registerDeviceListener(
        2, [&](bool restored) { calls.push_back(std::string("B") + (restored ? "1" : "0")); });
    renderer->registerDeviceListener(1, [&](bool restored) {
        calls.push_back(std::string("A") + (restored ? "1" : "0"));
        // Removing a listener from inside a call neither deadlocks nor breaks the walk.
        if (restored) renderer->unregisterDeviceListener(1);
    });
    EXPECT_FALSE(renderer->notifyDeviceReset());
    const std::vector<std::string> expected = {"A0", "B0", "A1", "B1"};
    std::vector<std::string> ours(calls.begin(), calls.end());
    ours.erase(std::remove_if(ours.begin(), ours.end(),
                              [](const std::string& s) { return s[0] != 'A' && s[0] != 'B'; }),
               ours.end());
    EXPECT_EQ(ours, expected);
    renderer->unregisterDeviceListener(2);
}

TEST_F(GpuTest, DeviceLossIsReportedOnceAndSurfacesComeBackLazily) {
    auto image = renderer->createSurface();
    paint(*image, 4, 4, kSurfaceFormatAlpha, [](int, int) { return 0xFF3366CCu; });
    auto layer = renderer->createLayer();
    layer->setSurface(image);
    renderer->clear();
    layer->draw(CMatrix2D(), 1.0f);
    renderer->present();

    ASSERT_TRUE(contexts.last);
    contexts.last->lost = true;
    contexts.fail = true; // the driver is not back yet
    for (int frame = 0; frame < 3; ++frame) renderer->present();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "Error: Device Lost!");

    contexts.fail = false;
    renderer->present();
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_TRUE(renderer->hasContext());
    renderer->applyDefaultState();
    renderer->clear();
    layer->draw(CMatrix2D(), 1.0f);
    EXPECT_EQ(pixelOf(*gpuScreen(), 2, 2) & 0xFFFFFF, 0x3366CCu)
        << "the image is uploaded again from its pixels";
}

TEST_F(GpuTest, UserHlslShaderIsCompiledAndDrawn) {
    // Swaps red and blue, scales by a user constant and multiplies by a user texture.
    const std::string source = R"(
struct SVertexShaderResult {
    float4 position : SV_POSITION;
    float2 texCoord0 : TEXCOORD0;
    float2 texCoord1 : TEXCOORD1;
};
cbuffer ConstantBuffer : register(b0) {
    float alpha;
    float3 colorMultiply;
    float maskTransitionVague;
    float maskTransitionStep;
};
cbuffer UserBuffer : register(b1) {
    float gain;
    float3 tint;
};
SamplerState samplerState : register(s0);
Texture2D textureBack : register(t0);
Texture2D textureFore : register(t1);
Texture2D textureUser : register(t3);
float4 main(SVertexShaderResult input) : SV_Target {
    float4 fore = textureFore.Sample(samplerState, input.texCoord1);
    float4 user = textureUser.Sample(samplerState, input.texCoord1);
    return float4(fore.b * gain * tint.x, fore.g * user.g, fore.r, fore.a * alpha);
}
)";
    EXPECT_EQ(renderer->compileUserShader("swap", source), "");
    ASSERT_TRUE(renderer->getUserPixelShader("swap"));

    auto layer = layerOn(
        *renderer, kSurfaceFormatAlpha, [](int, int) { return 0xFF2080C0u; }, 4, 4);
    auto user = renderer->createSurface();
    paint(*user, 4, 4, kSurfaceFormatAlpha, [](int, int) { return 0xFF008000u; });
    layer->setShader("swap");
    layer->setShaderConstants({{"gain", {0.5f}}, {"tint", {1.0f, 1.0f, 1.0f}}});
    layer->setShaderTextures({{"textureUser", user}});
    renderer->clear();
    layer->draw(CMatrix2D(), 1.0f);
    // red = 0xC0 * 0.5, green = 0x80 * 0x80 / 255, blue = 0x20
    const uint32_t pixel = pixelOf(*gpuScreen(), 1, 1);
    EXPECT_NEAR(int((pixel >> 16) & 255), 0x60, 1);
    EXPECT_NEAR(int((pixel >> 8) & 255), 0x40, 1);
    EXPECT_NEAR(int(pixel & 255), 0x20, 1);

    // Errors come back as the compiler's text; nothing is kept under the name.
    const std::string error = renderer->compileUserShader("broken", "float4 main( : SV_Target { return 1; }");
    EXPECT_NE(error, "");
    EXPECT_FALSE(renderer->getUserPixelShader("broken"));
    EXPECT_NE(renderer->compileUserShader("huge", std::string(kMaxUserShaderSourceBytes + 1, ' ')), "");
    EXPECT_NE(renderer->compileUserShader("noMain", "float4 other() : SV_Target { return 1; }"), "");
    // A source on which the HLSL front end itself crashes costs an error text, not the process.
    EXPECT_NE(
        renderer->compileUserShader("crash", "float4 main(float4 p : ITION, float4 c[: COLOR0) : SV_Target"),
        "");
    EXPECT_TRUE(renderer->getUserPixelShader("swap")) << "earlier shaders stay";
}

// Layers that share a user shader each read their own constants, and 0 past what they set: never what
// another layer drawn with the shader before set, whether or not that layer still exists.
TEST_F(GpuTest, EachLayerReadsItsOwnUserConstantsAndZeroPastThem) {
    const std::string source = R"(
struct SVertexShaderResult {
    float4 position : SV_POSITION;
    float2 texCoord0 : TEXCOORD0;
    float2 texCoord1 : TEXCOORD1;
};
cbuffer UserBuffer : register(b1) {
    float4 first;
    float4 second;
    float4 third;
};
float4 main(SVertexShaderResult input) : SV_Target {
    return float4(third.x, second.y, first.z, 1.0);
}
)";
    ASSERT_EQ(renderer->compileUserShader("three", source), "");
    auto layerAt = [&](float left, const ILayer::TShaderConstants& constants) {
        auto layer = layerOn(
            *renderer, kSurfaceFormatAlpha, [](int, int) { return 0xFF000000u; }, 4, 4);
        layer->setShader("three");
        layer->setShaderConstants(constants);
        layer->setLeft(left);
        return layer;
    };
    const std::vector<float> one = {1.0f, 1.0f, 1.0f, 1.0f};
    auto all = layerAt(0.0f, {{"first", one}, {"second", one}, {"third", one}});
    auto two = layerAt(4.0f, {{"first", one}, {"second", one}});
    auto none = layerAt(8.0f, {});
    renderer->clear();
    all->draw(CMatrix2D(), 1.0f);
    two->draw(CMatrix2D(), 1.0f);
    none->draw(CMatrix2D(), 1.0f);
    auto screen = gpuScreen();
    EXPECT_EQ(pixelOf(*screen, 1, 1) & 0xFFFFFFu, 0xFFFFFFu);
    EXPECT_EQ(pixelOf(*screen, 5, 1) & 0xFFFFFFu, 0x00FFFFu) << "the third vector is not set: 0";
    EXPECT_EQ(pixelOf(*screen, 9, 1) & 0xFFFFFFu, 0u) << "nothing set";

    // The layer that set all three is gone; the others still read only their own.
    all.reset();
    renderer->clear();
    none->draw(CMatrix2D(), 1.0f);
    two->draw(CMatrix2D(), 1.0f);
    screen = gpuScreen();
    EXPECT_EQ(pixelOf(*screen, 5, 1) & 0xFFFFFFu, 0x00FFFFu);
    EXPECT_EQ(pixelOf(*screen, 9, 1) & 0xFFFFFFu, 0u);
}

TEST_F(GpuTest, UpscalingPass) {
    TUpscalerCache cache;
    auto input = renderer->createSurface();
    auto output = renderer->createSurface();
    const auto flags = ESurfaceFlags(kSurfaceFlagRenderTarget | kSurfaceFlagComputeOutput);
    EXPECT_TRUE(renderer->runUpscaler(output, input, cache, 0.5f)) << "not initialised";
    ASSERT_FALSE(renderer->initUpscaler());
    EXPECT_FALSE(renderer->initUpscaler());

    // Zero-size input: nothing, and no endless halving.
    ASSERT_FALSE(output->create(16, 16, kSurfaceFormatOpaque, flags));
    EXPECT_TRUE(renderer->runUpscaler(output, input, cache, 0.5f));

    paint(
        *input, 4, 4, kSurfaceFormatOpaque, [](int x, int) { return x < 2 ? 0xFF000000u : 0xFFFFFFFFu; },
        flags);
    EXPECT_TRUE(cache.empty());
    ASSERT_FALSE(output->create(16, 16, kSurfaceFormatOpaque, flags));
    EXPECT_FALSE(renderer->runUpscaler(output, input, cache, 0.0f));
    ASSERT_EQ(cache.size(), 1u) << "one intermediate for a factor of 4";
    EXPECT_EQ(cache.begin()->first, std::make_tuple(8, 8, int(kSurfaceFormatOpaque)));
    EXPECT_FALSE(renderer->runUpscaler(output, input, cache, 0.0f));
    EXPECT_EQ(cache.size(), 1u);
    output->lock();
    EXPECT_EQ(pixelOf(*output, 0, 5) & 0xFFFFFF, 0u);
    EXPECT_EQ(pixelOf(*output, 15, 5) & 0xFFFFFF, 0xFFFFFFu);

    auto small = renderer->createSurface();
    ASSERT_FALSE(small->create(2, 2, kSurfaceFormatOpaque, flags));
    EXPECT_TRUE(renderer->runUpscaler(small, input, cache, 0.0f)) << "the pass only enlarges";
}

TEST(GpuFallbackTest, NoContextWhenOpenGlIsSwitchedOff) {
    CGpuTestWindow window(8, 8);
    if (!window.get()) GTEST_SKIP() << "no window";
    setenv(kDisableGlVariable, "1", 1);
    auto renderer = makeGpuRendererWithLayers(createSdlGlContext);
    EXPECT_TRUE(renderer->initialize(window.get()));
    unsetenv(kDisableGlVariable);
    EXPECT_FALSE(renderer->hasContext());
    EXPECT_EQ(renderer->getWidth(), 0);
}

} // namespace
} // namespace tolvane
