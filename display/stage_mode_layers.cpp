// CStage's side of the player-controlled modes: the listed layers that fade with the message window and the
// backlog, the indicator layers, the avoid cover and the suspension of dragging while a mode holds the
// screen.
#include "display/stage.h"

#include "display/tolvane_layer.h"
#include "display/tween.h"
#include "display/tween_registry.h"
#include "graphics/graphics_renderer.h"
#include "graphics/surface.h"
#include "graphics/surface_manager.h"

namespace tolvane {
namespace {

// How long a listed layer takes to fade in or out.
constexpr uint32_t kListedLayerFadeMs = 1000;

} // namespace

void CStage::fadeListedLayer(const std::string& path, bool show) {
    const std::shared_ptr<CTolvaneLayer> layer =
        std::dynamic_pointer_cast<CTolvaneLayer>(rootLayer->findLayer(path));
    if (!layer) return;
    // A fade still running is finished first, so a new fade starts from its end and not from half way.
    layer->finishTweens();
    float from = layer->getAlpha();
    float to = 0.0f;
    if (show) {
        // The alpha the script gave the layer was kept when it faded out; fading in to the faded alpha
        // would leave it invisible.
        to = layer->getShownAlpha();
        from = 0.0f;
        layer->setAlpha(0.0f);
        layer->setVisible(true);
    } else {
        layer->setShownAlpha(from);
    }
    std::weak_ptr<CTolvaneLayer> weak = layer;
    auto* tween = new TTween<float>(
        [weak](float alpha) {
            if (std::shared_ptr<CTolvaneLayer> target = weak.lock()) target->setAlpha(alpha);
        },
        from, to, kListedLayerFadeMs, 0);
    layer->addTweenId(tweens, tweens->registerTween(tween));
}

bool CStage::setLayerShown(const std::string& path, bool shown) {
    const std::shared_ptr<CLayerSet> layer = rootLayer->findLayer(path);
    if (!layer) return false;
    layer->setVisible(shown);
    return true;
}

bool CStage::setAvoidPicture(const std::string& file) {
    // The picture over everything comes or goes with no layer of the tree changed.
    changeSinceDraw = true;
    if (file.empty()) {
        if (avoidLayer) surfaceManager->release(avoidLayer->getSurface());
        avoidLayer.reset();
        return true;
    }
    std::shared_ptr<ISurface> surface = surfaceManager->get(file);
    if (!surface) return false;
    std::shared_ptr<ILayer> layer = renderer->createLayer();
    if (!layer) {
        surfaceManager->release(surface);
        return false;
    }
    layer->setSurface(surface);
    if (avoidLayer) surfaceManager->release(avoidLayer->getSurface());
    avoidLayer = layer;
    return true;
}

void CStage::updateWindowMode() {
    if (!renderer->resizesWithWindow()) {
        // The software picture keeps its size and is fitted into the new client area when presented; the
        // window shows nothing of it until the next frame, which power saving must not skip.
        relayoutScreen();
        requestRedraw();
        return;
    }
    // The buffers start empty at their new size.
    changeSinceDraw = true;
    // The loader thread makes textures on the renderer's device: it waits while the buffers change.
    surfaceManager->stopLoader();
    renderer->resizeBuffers();
    surfaceManager->startLoader();
    relayoutScreen();
}

void CStage::suspendDragging(bool on) {
    rootLayer->suspendDrag(on);
}

bool CStage::isLayerWithin(const std::string& path, const std::string& listedPath) {
    const std::shared_ptr<CLayerSet> listed = rootLayer->findLayer(listedPath);
    if (!listed || path.empty()) return false;
    // The layer's own path and each group above it, found as the tree finds them; a dot is never a trail
    // byte of a multibyte character.
    for (size_t end = path.find('.'); end != std::string::npos; end = path.find('.', end + 1))
        if (rootLayer->findLayer(path.substr(0, end)) == listed) return true;
    return rootLayer->findLayer(path) == listed;
}

} // namespace tolvane
