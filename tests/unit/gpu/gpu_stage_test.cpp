#include "display/gpu_layer.h"
#include "display/stage.h"
#include "display/tolvane_layer.h"
#include "graphics/gpu_renderer.h"
#include "graphics/surface.h"
#include "tests/unit/gpu/gpu_test_window.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tolvane {
namespace {

CStage::TRendererMaker gpuMaker() {
    return [] { return makeGpuRendererWithLayers(createSdlGlContext); };
}

TEST(GpuStageTest, StageChoosesTheGpuAndFallsBackToSoftware) {
    CGpuTestWindow window(64, 48);
    if (!window.get()) GTEST_SKIP() << "no OpenGL window";
    SStageSettings settings;
    {
        CStage stage(window.get(), settings, gpuMaker());
        if (stage.isSoftwareRendering()) GTEST_SKIP() << "no OpenGL 3.3 context here";
        EXPECT_TRUE(std::dynamic_pointer_cast<CGpuRenderer>(stage.getRenderer()));
        EXPECT_EQ(stage.getRenderer()->getWidth(), 64);

        // A frame with one layer reaches the back buffer.
        auto surface = stage.getRenderer()->createSurface();
        ASSERT_FALSE(surface->create(8, 8, kSurfaceFormatOpaque, kSurfaceFlagNone));
        surface->fill(0xFF10A030);
        auto layer = stage.getRenderer()->createLayer();
        layer->setSurface(surface);
        stage.getRootLayer()->setLayer(
            "0", std::make_shared<CTolvaneLayer>(stage.getRenderer(), layer, stage.getSurfaceManager()));
        stage.endTransition();
        stage.updateLayers();
        stage.draw();
        auto screen = makeSurface();
        stage.getRenderer()->captureScreen(screen);
        EXPECT_EQ(screen->getPixelAt(4, 4) & 0xFFFFFF, 0x10A030u);
    }

    // Forced software, and OpenGL missing, both end on the software renderer.
    settings.forceSoftware = true;
    EXPECT_TRUE(CStage(window.get(), settings, gpuMaker()).isSoftwareRendering());
    settings.forceSoftware = false;
    setenv(kDisableGlVariable, "1", 1);
    {
        CStage stage(window.get(), settings, gpuMaker());
        EXPECT_TRUE(stage.isSoftwareRendering());
        EXPECT_EQ(stage.getRenderer()->getWidth(), 64);
    }
    unsetenv(kDisableGlVariable);
}

} // namespace
} // namespace tolvane
