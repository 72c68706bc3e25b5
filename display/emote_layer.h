// CEmoteLayer: the GPU layer that shows an E-mote character. It shows only its E-mote surface, renders the
// character into it before every draw and so counts as changed in every frame that shows it.
#pragma once

#include "display/gpu_layer.h"

#include <memory>

namespace tolvane {

class CEmoteSurface;

class CEmoteLayer : public CGpuLayer {
public:
    explicit CEmoteLayer(std::shared_ptr<CGpuRenderer> renderer);

    // With copyState, the copy plays an independent clone of the player that starts from its state.
    std::shared_ptr<IDisplayObject> clone(bool copyState) override;
    // Ignored: the layer shows its E-mote surface only.
    void setSurface(std::shared_ptr<ISurface> surface) override;
    void onDraw(const CMatrix2D& matrix, float passAlpha, uint32_t passDirty) override;

    virtual void setEmoteSurface(std::shared_ptr<CEmoteSurface> surface);
    const std::shared_ptr<CEmoteSurface>& getEmoteSurface() const { return emoteSurface; }

protected:
    uint32_t ownDirtyFlags() override;

private:
    std::shared_ptr<CGpuRenderer> emoteRenderer;
    std::shared_ptr<CEmoteSurface> emoteSurface;
};

std::shared_ptr<CEmoteLayer> makeEmoteLayer(std::shared_ptr<CGpuRenderer> renderer);

} // namespace tolvane
