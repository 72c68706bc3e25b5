// CGpuLayer: the layer of the GPU renderer. Everything but drawing is CLayer's (properties, the tree, dirty
// tracking, pointer events); its draw step renders the surface as one textured quad with a built-in or user
// pixel shader, composing correctly into the back buffer and into off-screen targets with alpha.
#pragma once

#include "display/layer.h"
#include "platform/gl_context.h"

#include <memory>
#include <vector>

namespace tolvane {

class CGpuRenderer;

class CGpuLayer : public CLayer {
public:
    explicit CGpuLayer(std::shared_ptr<CGpuRenderer> renderer);
    ~CGpuLayer() override;

    std::shared_ptr<IDisplayObject> clone(bool copyState) override;
    // A mask of format 0 or 2 the size of the layer's 32-bit surface.
    void setMaskSurface(std::shared_ptr<ISurface> mask) override;
    void onDraw(const CMatrix2D& matrix, float passAlpha, uint32_t passDirty) override;
    // Render-target-backed layers are drawn again once the device is back.
    virtual void onDeviceEvent(bool restored);

    // The built-in shader index the layer would use for a target with or without alpha.
    int builtinShaderIndex(bool targetHasAlpha) const;

private:
    // The surface drawn: the layer's own, or in colour-key mode a private copy whose alpha says which
    // pixels match the key, so that an image shared through the surface cache is never rewritten.
    std::shared_ptr<ISurface> drawnSurface(uint32_t passDirty);

    std::shared_ptr<CGpuRenderer> gpuRenderer;
    std::shared_ptr<ISurface> keyedCopy;
    ISurface* keyedSource = nullptr; // the surface the copy was made from
    std::vector<float> userConstantStaging;
};

std::shared_ptr<CGpuLayer> makeGpuLayer(std::shared_ptr<CGpuRenderer> renderer);
// A GPU renderer whose OpenGL contexts come from contextFactory, with GPU layers.
std::shared_ptr<CGpuRenderer> makeGpuRendererWithLayers(TGlContextFactory contextFactory);

} // namespace tolvane
