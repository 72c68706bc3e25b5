// The display layers of a Photoshop document: the PSD loader reads its layer records as surfaces, and a layer
// of the renderer is made for each, carrying the record's surface, position, mode and alpha.
#pragma once

#include "graphics/psd_loader.h"

#include <memory>
#include <vector>

namespace tolvane {

class CFile;
class IGraphicsRenderer;
class ILayer;

struct SPsdLayer {
    SPsdLayerEntry record;
    std::shared_ptr<ILayer> layer;
};

// One entry per layer record, bottom layer first, group markers included; the caller arranges the layers.
// The document's size goes to width and height. True on failure (the reason in getImageLoadError()), and
// the list is then empty.
bool loadPsdLayers(CPsdLoader& loader, std::vector<SPsdLayer>& layers, int& width, int& height,
                   const std::shared_ptr<CFile>& file, const std::shared_ptr<IGraphicsRenderer>& renderer);

} // namespace tolvane
