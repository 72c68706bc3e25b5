/*
 * Loads a PSD file's layers and wraps each in a renderer layer carrying the record's surface,
 * position, blend mode and opacity. A true result means failure, with the load error set.
 */
#include "display/psd_layers.h"

#include "display/layer.h"
#include "graphics/graphics_renderer.h"
#include "graphics/image_loader.h"

namespace tolvane {

bool loadPsdLayers(CPsdLoader& loader, std::vector<SPsdLayer>& layers, int& width, int& height,
                   const std::shared_ptr<CFile>& file, const std::shared_ptr<IGraphicsRenderer>& renderer) {
    layers.clear();
    if (!renderer) {
        setImageLoadError("PSD: no renderer");
        return true;
    }
    std::vector<SPsdLayerEntry> records;
    // The loader asks the renderer for each surface it fills, and its failure is passed on as
    // true.
    if (loader.loadLayers(records, width, height, file, [&renderer] { return renderer->createSurface(); }))
        return true;
    for (auto& record : records) {
        std::shared_ptr<ILayer> layer = renderer->createLayer();
        if (!layer) {
            // A missing layer drops every layer built so far, so the output is empty on every
            // failure.
            layers.clear();
            setImageLoadError("PSD: the renderer made no layer");
            return true;
        }
        layer->setSurface(record.surface);
        layer->setLeft(record.left);
        layer->setTop(record.top);
        layer->setLayerMode(record.layerMode);
        layer->setAlpha(record.alpha);
        layers.push_back({std::move(record), std::move(layer)});
    }
    return false;
}

} // namespace tolvane
