// Speed of drawing one full-screen layer in software onto a 1280x720 back buffer: moved only (the shared or
// kept pixels composited), turned (resampled every frame with bilinear weights), and under a rule mask
// during a transition (the mask rebuilt and resampled every frame).
#include "display/layer.h"
#include "graphics/software_renderer.h"
#include "graphics/surface.h"

#include <benchmark/benchmark.h>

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

} // namespace

BENCHMARK_MAIN();
