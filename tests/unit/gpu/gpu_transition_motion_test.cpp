// The scenes of tests/support/transition_scenes.h on the GPU renderer (llvmpipe where no GPU exists): a frame
// animation moves on while a transition runs, the frames read back from the window as they are presented.
#include "display/stage.h"
#include "graphics/gpu_renderer.h"
#include "tests/support/transition_scenes.h"
#include "tests/unit/gpu/gpu_test_window.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

namespace tolvane {
namespace {

constexpr int kMotionWidth = 64;
constexpr int kMotionHeight = 48;

TEST(GpuTransitionMotionTest, AFrameAnimationMovesOnDuringATransition) {
    for (const auto& scene : transition_scenes::scenes()) {
        SCOPED_TRACE(scene.name);
        CGpuTestWindow window(kMotionWidth, kMotionHeight);
        if (!window.get()) GTEST_SKIP() << "no OpenGL window";
        STestContextFactory contexts;
        CEngineHarness harness;
        transition_scenes::writeGame(harness, scene.script);
        SStageSettings settings;
        settings.width = kMotionWidth;
        settings.height = kMotionHeight;
        auto stage = std::make_shared<CStage>(window.get(), settings,
                                              [&] { return makeGpuRendererWithLayers(contexts.factory()); });
        if (stage->isSoftwareRendering() || !contexts.last) GTEST_SKIP() << "no OpenGL 3.3 context here";
        harness.stageOverride = stage;
        uint32_t shown = 0;
        // The window's rows are read bottom first.
        contexts.last->beforeSwap = [&] {
            glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            glReadPixels(20, kMotionHeight - 1 - 20, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, &shown);
        };
        ASSERT_FALSE(harness.boot());
        transition_scenes::expectTheAnimationMoves(
            harness, [&] { stage->draw(); }, [&] { return shown & 0xFFFFFF; });
        contexts.last->beforeSwap = nullptr;
    }
}

} // namespace
} // namespace tolvane
