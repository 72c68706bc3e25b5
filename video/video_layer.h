// IVideoLayer: a frame source that writes the frame due now into a surface that a layer of the tree shows,
// so that a video moves, scales and fades like any picture. The engine layer holding it calls update only
// while the layer is drawn visibly, so a video that is not drawn does not advance.
#pragma once

#include "display/tolvane_layer.h"

#include <functional>
#include <memory>

namespace tolvane {

class CFile;
class ISurface;

class IVideoLayer : public ILayerSource {
public:
    ~IVideoLayer() override = default;
    // Reads the file's headers, sizes the surface and prepares the first frame. True on failure.
    virtual bool open(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file,
                      bool loop) = 0;
    // Lateness in ms beyond which frames are dropped; -1 never drops.
    virtual void setDelayMargin(int milliseconds) = 0;
    // Called once, from update, when a video that does not loop has shown its last frame; empty: no call.
    virtual void setFinishCallback(std::function<void()> callback) = 0;

    void setFinishHandler(std::function<void()> handler) override { setFinishCallback(std::move(handler)); }
};

} // namespace tolvane
