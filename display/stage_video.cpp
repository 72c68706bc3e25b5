// CStage's side of video: the files, surfaces and layers of the frame sources that layers show, and the
// full-window video's frames drawn in place of the tree.
#include "display/stage.h"

#include "core/file.h"
#include "core/tolvane_pack_file_factory.h"
#include "display/i_window_video.h"
#include "display/layer.h"
#include "display/tolvane_layer.h"
#include "graphics/graphics_renderer.h"
#include "graphics/surface.h"

#include <algorithm>

namespace tolvane {

std::shared_ptr<CFile> CStage::openGameFile(const std::string& name) {
    std::shared_ptr<CFile> file = fileFactory->create();
    if (!file || file->open(name)) return nullptr;
    return file;
}

std::shared_ptr<ISurface> CStage::createEmptySurface() {
    return renderer->createSurface();
}

void CStage::createSourceLayer(const std::string& path, const std::shared_ptr<ISurface>& surface,
                               std::shared_ptr<ILayerSource> source, SRemovedBranch* replaced) {
    std::shared_ptr<ILayer> layer = renderer->createLayer();
    layer->setSurface(surface);
    layer->setAnchorX(layer->getWidth() * 0.5f);
    layer->setAnchorY(layer->getHeight() * 0.5f);
    removeBranch(path, std::string(), replaced);
    // The pool does not know the source's own surface, so the layer's end gives back only a pooled mask.
    rootLayer->setLayer(path,
                        std::make_shared<CTolvaneLayer>(renderer, layer, surfaceManager, std::move(source)));
}

void CStage::drawWindowVideo() {
    if (!videoLayer) {
        videoLayer = renderer->createLayer();
        videoSurface = renderer->createSurface();
        if (!videoLayer || !videoSurface) return;
    }
    if (video->takeFrame(*videoSurface)) {
        // The frame may have changed size: the layer takes the surface again to see it.
        videoLayer->setSurface(videoSurface);
        videoLayer->addDirtyFlags(kDirtyContent);
    }
    renderer->setRenderTarget(nullptr);
    renderer->clear();
    const int windowWidth = renderer->getWidth(), windowHeight = renderer->getHeight();
    const int width = videoSurface->getWidth(), height = videoSurface->getHeight();
    if (width > 0 && height > 0 && windowWidth > 0 && windowHeight > 0) {
        // The whole picture in the window at its own aspect ratio, centred between black bands.
        const float scale = std::min(float(windowWidth) / float(width), float(windowHeight) / float(height));
        videoLayer->setXScale(scale);
        videoLayer->setYScale(scale);
        videoLayer->setLeft((float(windowWidth) - float(width) * scale) * 0.5f);
        videoLayer->setTop((float(windowHeight) - float(height) * scale) * 0.5f);
        videoLayer->draw(screenMatrix, 1.0f);
        videoLayer->clearDrawnFlags();
    }
    renderer->present();
}

} // namespace tolvane
