// The stage frame of stage_frame.cpp (1280x720: an opaque background, three alpha sprites, a translucent
// message window) and a rotating full-screen layer, each on the software renderer and on the GPU renderer
// (Mesa's llvmpipe under the SDL offscreen driver when no display is present), in one run.
#include <benchmark/benchmark.h>

#include "bench_stage.h"
#include "display/gpu_layer.h"
#include "display/stage.h"
#include "display/tolvane_layer.h"
#include "graphics/gpu_renderer.h"
#include "graphics/graphics_renderer.h"
#include "graphics/surface.h"
#include "graphics/surface_manager.h"
#include "platform/sdl/sdl_gl_context.h"
#include "platform/sdl/sdl_native_window.h"
#include "reference_picture.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace tolvane {
namespace {

using benchstage::kHeight;
using benchstage::kWidth;

struct SBenchWindow {
    SBenchWindow() {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        if (SDL_WasInit(SDL_INIT_VIDEO) == 0) SDL_InitSubSystem(SDL_INIT_VIDEO);
        window = SDL_CreateWindow("bench", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (window) native = std::make_unique<CSdlNativeWindow>(window);
    }
    ~SBenchWindow() {
        native.reset();
        if (window) SDL_DestroyWindow(window);
    }
    SDL_Window* window = nullptr;
    std::unique_ptr<CSdlNativeWindow> native;
};

// The software path presents into this window, as stage_frame.cpp does.
using benchstage::addLayer;
using benchstage::CCopyWindow;
using benchstage::patterned;

// Builds a stage on the asked renderer; empty (and the benchmark skipped) when the GPU cannot be used.
std::unique_ptr<CStage> makeStage(SBenchWindow& window, CCopyWindow& copyWindow, bool gpu,
                                  benchmark::State& state) {
    if (gpu && !window.native) {
        state.SkipWithError("no window");
        return nullptr;
    }
    SStageSettings settings;
    settings.width = kWidth;
    settings.height = kHeight;
    settings.forceSoftware = !gpu;
    INativeWindow* target = gpu ? static_cast<INativeWindow*>(window.native.get()) : &copyWindow;
    auto stage = std::make_unique<CStage>(target, settings,
                                          [] { return makeGpuRendererWithLayers(createSdlGlContext); });
    if (gpu && !std::dynamic_pointer_cast<CGpuRenderer>(stage->getRenderer())) {
        state.SkipWithError("no OpenGL context");
        return nullptr;
    }
    // Each iteration is a whole frame: the stage would otherwise skip the frames in which nothing changed.
    stage->setDrawEveryFrame(true);
    return stage;
}

// The GPU queues its work: a frame counts once the driver has finished it.
void finishFrame(CStage& stage) {
    if (std::dynamic_pointer_cast<CGpuRenderer>(stage.getRenderer())) glFinish();
}

void StageFrame(benchmark::State& state) {
    SBenchWindow window;
    CCopyWindow copyWindow;
    auto stage = makeStage(window, copyWindow, state.range(0) != 0, state);
    if (!stage) return;
    benchcheck::CReferencePicture reference(kWidth, kHeight);
    benchstage::addBackground(*stage, reference);
    benchstage::addStandardScene(*stage, reference);
    stage->endTransition();
    // The frame as the renderer holds it, against the plain blend of the same layers; the GPU rounds its
    // blends its own way, by a step or two.
    stage->updateLayers();
    stage->draw();
    finishFrame(*stage);
    auto captured = makeSurface();
    stage->getRenderer()->captureScreen(captured);
    if (captured->getWidth() != kWidth || captured->getHeight() != kHeight) {
        state.SkipWithError("wrong picture: no capture");
        return;
    }
    if (reference.stopOnDifference(state, reinterpret_cast<const uint32_t*>(captured->readRow(0)),
                                   captured->getStorageWidth(), state.range(0) ? 2 : 0))
        return;
    for (auto _ : state) {
        stage->updateLayers();
        stage->draw();
        finishFrame(*stage);
    }
    state.SetLabel(state.range(0) ? "gpu" : "software");
}
BENCHMARK(StageFrame)->Arg(0)->Arg(1)->ArgName("gpu")->Unit(benchmark::kMillisecond)->UseRealTime();

// A full-screen picture turning a little every frame, so that it is resampled each time.
void RotatedLayer(benchmark::State& state) {
    SBenchWindow window;
    CCopyWindow copyWindow;
    auto stage = makeStage(window, copyWindow, state.range(0) != 0, state);
    if (!stage) return;
    auto layer =
        addLayer(*stage, "0", patterned(*stage, kWidth, kHeight, kSurfaceFormatOpaque, false), 0, 0, 1.0f);
    layer->setAnchorX(640.0f);
    layer->setAnchorY(360.0f);
    stage->endTransition();
    float angle = 10.0f;
    for (auto _ : state) {
        angle = angle > 20.0f ? 10.0f : angle + 0.25f;
        layer->setRotate(angle);
        stage->updateLayers();
        stage->draw();
        finishFrame(*stage);
    }
    state.SetLabel(state.range(0) ? "gpu" : "software");
}
BENCHMARK(RotatedLayer)->Arg(0)->Arg(1)->ArgName("gpu")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace tolvane

BENCHMARK_MAIN();
