// The frame-skip scenes (tests/support/frame_skip_scenes.h) on the GPU renderer: the picture each frame
// leaves in the window, read back from its framebuffer as it is presented, must be the same whether the stage
// draws every frame or skips the unchanged ones.
#include "display/stage.h"
#include "graphics/gpu_renderer.h"
#include "tests/support/frame_skip_scenes.h"
#include "tests/unit/gpu/gpu_test_window.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tolvane {
namespace {

using namespace frame_skip_scenes;

constexpr int kSceneWidth = 64;
constexpr int kSceneHeight = 48;

// Empty runs when no OpenGL 3.3 context can be had (the caller skips). The window keeps its size: the test
// window's surface does not follow a resize on every driver, so resizes are the software run's.
SRun runGpuScene(const std::string& script, const std::vector<uint32_t>& steps, bool drawEveryFrame,
                 int powerSaving, uint32_t) {
    CGpuTestWindow window(kSceneWidth, kSceneHeight);
    if (!window.get()) return SRun();
    STestContextFactory contexts;
    CEngineHarness harness;
    writeSceneGame(harness, script);
    SStageSettings settings;
    settings.width = kSceneWidth;
    settings.height = kSceneHeight;
    settings.powerSaving = powerSaving;
    auto stage = std::make_shared<CStage>(window.get(), settings,
                                          [&] { return makeGpuRendererWithLayers(contexts.factory()); });
    if (stage->isSoftwareRendering() || !contexts.last) return SRun();
    harness.stageOverride = stage;
    std::vector<uint32_t> shown(size_t(kSceneWidth) * kSceneHeight);
    size_t presented = 0;
    contexts.last->beforeSwap = [&] {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glReadPixels(0, 0, kSceneWidth, kSceneHeight, GL_BGRA, GL_UNSIGNED_BYTE, shown.data());
        ++presented;
    };
    SRun run = playScene(
        harness, *stage, steps, drawEveryFrame, [&] { return shown; }, [&] { return presented; });
    contexts.last->beforeSwap = nullptr;
    return run;
}

TEST(GpuFrameSkipTest, SkippingNeverChangesWhatTheWindowShows) {
    {
        CGpuTestWindow window(kSceneWidth, kSceneHeight);
        if (!window.get()) GTEST_SKIP() << "no OpenGL window";
        SStageSettings settings;
        CStage probe(window.get(), settings, [] { return makeGpuRendererWithLayers(createSdlGlContext); });
        if (probe.isSoftwareRendering()) GTEST_SKIP() << "no OpenGL 3.3 context here";
    }
    expectSkippingShowsTheSame(12, 12u * 20u, runGpuScene);
}

} // namespace
} // namespace tolvane
