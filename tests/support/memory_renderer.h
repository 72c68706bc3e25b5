// CMemoryRenderer: a renderer without a window whose surfaces are plain memory, for tests, fuzz targets and
// benchmarks of code that only needs surfaces (fonts, glyphs, text layout) and, when asked, plain layers.
#pragma once

#include "display/layer.h"
#include "graphics/graphics_renderer.h"
#include "graphics/surface.h"

#include <memory>
#include <string>

namespace tolvane {

class CMemoryRenderer : public IGraphicsRenderer {
public:
    // withLayers makes createLayer answer plain software layers instead of null.
    explicit CMemoryRenderer(int width = 0, int height = 0, bool withLayers = false)
        : width(width), height(height), withLayers(withLayers) {}

    bool initialize(INativeWindow*) override { return false; }
    bool applyDefaultState() override { return false; }
    void present() override {}
    void clear() override {}
    int getWidth() const override { return width; }
    int getHeight() const override { return height; }
    std::shared_ptr<ISurface> getRenderTarget() override { return nullptr; }
    void setRenderTarget(const std::shared_ptr<ISurface>&) override {}
    void captureScreen(const std::shared_ptr<ISurface>&) override {}
    int getPendingClear() const override { return 0; }
    void setPendingClear(int) override {}
    std::shared_ptr<ILayer> createLayer() override {
        return withLayers ? std::make_shared<CLayer>(nullptr) : nullptr;
    }
    std::shared_ptr<ISurface> createSurface() override {
        ++surfacesMade;
        return makeSurface();
    }
    std::string compileUserShader(const std::string&, const std::string&) override { return ""; }

    int surfacesMade = 0;

private:
    int width;
    int height;
    bool withLayers;
};

} // namespace tolvane
