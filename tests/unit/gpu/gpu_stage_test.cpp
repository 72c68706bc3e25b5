/*
 * Checks that a stage given a GPU renderer maker runs on the GPU renderer, draws layers into the
 * window's back buffer, and falls back to the software renderer when software is forced or OpenGL
 * is disabled through an environment variable. It also checks that a small game stays correctly
 * enlarged while an upscaling pass is switched on and off. Each test opens a hidden test window
 * and skips when no window, no OpenGL 3.3 context or no upscaling pass is available. A frame is
 * checked by calling endTransition, then updateLayers, draw and captureScreen, and reading single
 * pixels from the capture.
 */
#include "display/gpu_layer.h"
#include "display/stage.h"
#include "display/tolvane_layer.h"
#include "graphics/gpu_renderer.h"
#include "graphics/surface.h"
#include "tests/unit/gpu/gpu_test_window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace tolvane {
namespace {

// Returns a fresh maker for each stage; the lambda builds the GPU renderer with layers, on the SDL
// OpenGL context factory, only when the stage calls it.
CStage::TRendererMaker gpuMaker() {
    return [] { return makeGpuRendererWithLayers(createSdlGlContext); };
}

TEST(GpuStageTest, StageChoosesTheGpuAndFallsBackToSoftware) {
    CGpuTestWindow window(64, 48);
    // A missing window means this machine has no video subsystem or OpenGL window, which is a
    // limit of the environment rather than a failure, so the test skips.
    if (!window.get()) GTEST_SKIP() << "no OpenGL window";
    SStageSettings settings;
    {
        // Scoped so that the GPU stage is destroyed before the fallback stages below are built on
        // the same window.
        CStage stage(window.get(), settings, gpuMaker());
        // A stage that cannot get a GPU context falls back to software by itself, and the GPU
        // checks below would not apply to it.
        if (stage.isSoftwareRendering()) GTEST_SKIP() << "no OpenGL 3.3 context here";
        // The cast succeeds only if the renderer really is the GPU class; with no game size set,
        // the renderer's width matches the 64-pixel window.
        EXPECT_TRUE(std::dynamic_pointer_cast<CGpuRenderer>(stage.getRenderer()));
        EXPECT_EQ(stage.getRenderer()->getWidth(), 64);

        // A frame with one layer reaches the back buffer.
        auto surface = stage.getRenderer()->createSurface();
        // create returns false on success, so ASSERT_FALSE stops the test at once if the 8 x 8
        // surface cannot be made.
        ASSERT_FALSE(surface->create(8, 8, kSurfaceFormatOpaque, kSurfaceFlagNone));
        surface->fill(0xFF10A030);
        auto layer = stage.getRenderer()->createLayer();
        layer->setSurface(surface);
        stage.getRootLayer()->setLayer(
            "0", std::make_shared<CTolvaneLayer>(stage.getRenderer(), layer, stage.getSurfaceManager()));
        // The frame is produced by this sequence, which the second test repeats for each of its
        // checks.
        stage.endTransition();
        stage.updateLayers();
        stage.draw();
        auto screen = makeSurface();
        stage.getRenderer()->captureScreen(screen);
        // Only the three colour bytes are compared, so the fourth byte of the captured pixel does
        // not matter; (4, 4) lies inside the 8 x 8 surface at the origin.
        EXPECT_EQ(screen->getPixelAt(4, 4) & 0xFFFFFF, 0x10A030u);
    }

    // Forced software, and OpenGL missing, both end on the software renderer.
    settings.forceSoftware = true;
    // A temporary stage is enough here: forcing software must end on the software renderer even
    // though the GPU maker is passed.
    EXPECT_TRUE(CStage(window.get(), settings, gpuMaker()).isSoftwareRendering());
    settings.forceSoftware = false;
    // The variable makes OpenGL look missing for the next stage; it is unset afterwards so that
    // later tests in the same process see OpenGL again.
    setenv(kDisableGlVariable, "1", 1);
    {
        CStage stage(window.get(), settings, gpuMaker());
        EXPECT_TRUE(stage.isSoftwareRendering());
        // The software renderer also reports the window's width of 64.
        EXPECT_EQ(stage.getRenderer()->getWidth(), 64);
    }
    unsetenv(kDisableGlVariable);
}

// A game of 64 x 48 in a window twice its size: switching the upscaling pass on or off, before or after the
// window's layout was made again, always shows the whole game enlarged twice, each quarter where it belongs.
TEST(GpuStageTest, SwitchingTheUpscalingPassKeepsTheWholeGameEnlarged) {
    // The window is 128 x 96, twice the 64 x 48 game set below in each direction.
    CGpuTestWindow window(128, 96);
    if (!window.get()) GTEST_SKIP() << "no OpenGL window";
    SStageSettings settings;
    settings.width = 64;
    settings.height = 48;
    CStage stage(window.get(), settings, gpuMaker());
    if (stage.isSoftwareRendering()) GTEST_SKIP() << "no OpenGL 3.3 context here";
    const std::shared_ptr<IGraphicsRenderer> renderer = stage.getRenderer();
    // The renderer works at the window's size, 128, not the game's 64, so the game is enlarged
    // twice on its way to the screen.
    ASSERT_EQ(renderer->getWidth(), 128);
    // selectUpscaler returns false on success; true for 0.5 means the sharpened pass cannot be had
    // here. The call with -1 then puts the ordinary pass back before the first frame.
    if (stage.selectUpscaler(0.5f)) GTEST_SKIP() << "no upscaling pass here";
    ASSERT_FALSE(stage.selectUpscaler(-1.0f));

    // One colour per quarter of the game, in order: top left, top right, bottom left, bottom
    // right.
    const uint32_t kQuarters[4] = {0xC02020, 0x20C020, 0x2020C0, 0xC0C020};
    for (int i = 0; i < 4; ++i) {
        auto surface = renderer->createSurface();
        ASSERT_FALSE(surface->create(32, 24, kSurfaceFormatOpaque, kSurfaceFlagNone));
        surface->fill(0xFF000000u | kQuarters[i]);
        auto layer = renderer->createLayer();
        layer->setSurface(surface);
        // Quarter i sits at column i % 2 and row i / 2 of 32 x 24 cells; for i = 3 that gives left
        // 32 and top 24.
        layer->setLeft(float(i % 2 * 32));
        layer->setTop(float(i / 2 * 24));
        stage.getRootLayer()->setLayer(
            std::to_string(i), std::make_shared<CTolvaneLayer>(renderer, layer, stage.getSurfaceManager()));
    }
    stage.endTransition();
    // Draws one frame and checks the centre of each enlarged quarter; an ASSERT inside the lambda
    // leaves only the lambda, and SCOPED_TRACE names the step in any failure.
    auto expectQuarters = [&](const char* step) {
        SCOPED_TRACE(step);
        stage.updateLayers();
        stage.draw();
        auto screen = makeSurface();
        renderer->captureScreen(screen);
        ASSERT_EQ(screen->getWidth(), 128);
        for (int i = 0; i < 4; ++i) {
            // After doubling, each quarter covers 64 x 48 screen pixels, so its centre is (64 *
            // column + 32, 48 * row + 24); for i = 2 that is (32, 72).
            const int x = i % 2 * 64 + 32, y = i / 2 * 48 + 24;
            const uint32_t shown = screen->getPixelAt(x, y);
            // The sharpened pass may move a flat colour by a step.
            bool near = true;
            // Compares the blue, green and red bytes one at a time and allows up to 2 levels of
            // difference in each; the fourth byte is not compared.
            for (int shift = 0; shift < 24; shift += 8)
                near = near && std::abs(int(shown >> shift & 0xFF) - int(kQuarters[i] >> shift & 0xFF)) <= 2;
            EXPECT_TRUE(near) << "quarter " << i << " shows " << std::hex << (shown & 0xFFFFFF);
        }
    };
    expectQuarters("the ordinary pass");
    // The order matters: switch the pass on, rebuild the layout with updateWindowMode while it is
    // active, then switch back, with a check after each step.
    ASSERT_FALSE(stage.selectUpscaler(0.5f));
    expectQuarters("the sharpened pass switched on");
    stage.updateWindowMode();
    expectQuarters("the sharpened pass after a new layout");
    ASSERT_FALSE(stage.selectUpscaler(-1.0f));
    expectQuarters("the ordinary pass switched back on");
}

} // namespace
} // namespace tolvane
