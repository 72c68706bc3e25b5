// Speed of drawing one full-screen layer in software onto a 1280x720 back buffer: moved only (the shared or
// kept pixels composited), turned and scaled (resampled every frame with bilinear weights), and under a
// rule mask during a transition (the rule read with the layer every frame). Beside the turned and scaled
// layers, pixman's bilinear transformed OVER of the same pixels through the same matrix onto the same
// rectangle, so that one run prints both.
#include "display/layer.h"
#include "graphics/software_renderer.h"
#include "graphics/surface.h"

#include <benchmark/benchmark.h>

#ifdef TOLVANE_HAVE_PIXMAN
#include <pixman.h>
#endif

#include <memory>
#include <random>

using namespace tolvane;

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

std::shared_ptr<CSurface> randomSurface(ESurfaceFormat format) {
    auto surface = makeSurface();
    surface->create(kWidth, kHeight, format, kSurfaceFlagNone);
    std::mt19937 random(7);
    const int bytes = surface->getRowBytes();
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* row = surface->getRow(y);
        for (int i = 0; i < bytes; ++i) row[i] = uint8_t(random());
    }
    return surface;
}

struct SScene {
    std::shared_ptr<CSoftwareRenderer> renderer = makeSoftwareRenderer(makeSoftwareLayer);
    std::shared_ptr<CLayer> layer;
    SScene() {
        auto target = makeSurface();
        target->create(kWidth, kHeight, kSurfaceFormatOpaque, kSurfaceFlagNone);
        renderer->setRenderTarget(target);
        layer = std::make_shared<CLayer>(renderer);
        layer->setSurface(randomSurface(kSurfaceFormatAlpha));
    }
    void frame() {
        layer->draw(CMatrix2D(), 1.0f);
        layer->clearDrawnFlags();
    }
};

void BM_LayerMoved(benchmark::State& state) {
    SScene scene;
    float left = 0;
    for (auto _ : state) {
        scene.layer->setLeft(left);
        left = left == 0 ? 1.0f : 0.0f;
        scene.frame();
    }
}
BENCHMARK(BM_LayerMoved)->Unit(benchmark::kMillisecond);

void BM_LayerTurned(benchmark::State& state) {
    SScene scene;
    scene.layer->setAnchorX(kWidth / 2);
    scene.layer->setAnchorY(kHeight / 2);
    float angle = 10;
    for (auto _ : state) {
        scene.layer->setRotate(angle);
        angle = angle == 10 ? 11.0f : 10.0f;
        scene.frame();
    }
}
BENCHMARK(BM_LayerTurned)->Unit(benchmark::kMillisecond);

// Scaled about the centre; the argument is the scale in percent. Two scales a thousandth apart take turns
// so that every frame resamples.
void setScale(CLayer& layer, float scale) {
    layer.setXScale(scale);
    layer.setYScale(scale);
}

void BM_LayerScaled(benchmark::State& state) {
    SScene scene;
    scene.layer->setAnchorX(kWidth / 2);
    scene.layer->setAnchorY(kHeight / 2);
    const float scale = float(state.range(0)) / 100.0f;
    bool other = false;
    for (auto _ : state) {
        setScale(*scene.layer, other ? scale * 1.001f : scale);
        other = !other;
        scene.frame();
    }
}
BENCHMARK(BM_LayerScaled)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_LayerRuleTransition(benchmark::State& state) {
    SScene scene;
    scene.layer->setMaskSurface(randomSurface(kSurfaceFormatGray));
    int step = 0;
    for (auto _ : state) {
        scene.layer->setMaskThreshold(32, step);
        step = (step + 1) % 256;
        scene.frame();
    }
}
BENCHMARK(BM_LayerRuleTransition)->Unit(benchmark::kMillisecond);

#ifdef TOLVANE_HAVE_PIXMAN

// pixman's OVER of the layer's pixels (premultiplied for it) through the layer's own inverse matrix, with
// bilinear filtering, onto the screen rectangle that the layer resamples. configure sets up the layer.
template <class Configure> void runPixmanTransformed(benchmark::State& state, Configure configure) {
    SScene scene;
    configure(*scene.layer);
    scene.frame();
    const CMatrix2D& inverse = scene.layer->getInverseWorldMatrix();
    const TRect<int>& rect = scene.layer->getTransformedRect();

    auto source = randomSurface(kSurfaceFormatAlpha);
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* p = source->getRow(y);
        for (int x = 0; x < kWidth; ++x, p += 4)
            for (int c = 0; c < 3; ++c) p[c] = uint8_t((p[c] * p[3] + 127) / 255);
    }
    auto target = randomSurface(kSurfaceFormatOpaque);
    pixman_image_t* src = pixman_image_create_bits(
        PIXMAN_a8r8g8b8, kWidth, kHeight, reinterpret_cast<uint32_t*>(source->getRow(0)), kWidth * 4);
    pixman_image_t* dst = pixman_image_create_bits(
        PIXMAN_x8r8g8b8, kWidth, kHeight, reinterpret_cast<uint32_t*>(target->getRow(0)), kWidth * 4);
    pixman_f_transform matrix;
    pixman_f_transform_init_identity(&matrix);
    matrix.m[0][0] = inverse.a;
    matrix.m[0][1] = inverse.b;
    matrix.m[0][2] = inverse.c;
    matrix.m[1][0] = inverse.d;
    matrix.m[1][1] = inverse.e;
    matrix.m[1][2] = inverse.f;
    pixman_transform transform;
    pixman_transform_from_pixman_f_transform(&transform, &matrix);
    pixman_image_set_transform(src, &transform);
    pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    pixman_image_set_repeat(src, PIXMAN_REPEAT_NONE);
    const int left = rect.getLeft(), top = rect.getTop();
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, left, top, 0, 0, left, top,
                                 rect.getWidth(), rect.getHeight());
        benchmark::ClobberMemory();
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
}

void BM_PixmanTurned(benchmark::State& state) {
    runPixmanTransformed(state, [](CLayer& layer) {
        layer.setAnchorX(kWidth / 2);
        layer.setAnchorY(kHeight / 2);
        layer.setRotate(10);
    });
}
BENCHMARK(BM_PixmanTurned)->Unit(benchmark::kMillisecond);

void BM_PixmanScaled(benchmark::State& state) {
    const float scale = float(state.range(0)) / 100.0f;
    runPixmanTransformed(state, [scale](CLayer& layer) {
        layer.setAnchorX(kWidth / 2);
        layer.setAnchorY(kHeight / 2);
        setScale(layer, scale);
    });
}
BENCHMARK(BM_PixmanScaled)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);

#endif

} // namespace

BENCHMARK_MAIN();
