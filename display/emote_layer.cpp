/*
 * Keeps a GPU layer tied to an E-mote surface: setEmoteSurface stores the surface and hands it to
 * the base layer, the overridden setSurface refuses any other surface, and each draw lets that
 * surface update before the base layer composites it.
 */
#include "display/emote_layer.h"

#include "graphics/emote_surface.h"

namespace tolvane {

CEmoteLayer::CEmoteLayer(std::shared_ptr<CGpuRenderer> renderer)
    : CGpuLayer(renderer), emoteRenderer(std::move(renderer)) {}

std::shared_ptr<IDisplayObject> CEmoteLayer::clone(bool copyState) {
    auto layer = makeEmoteLayer(emoteRenderer);
    if (!copyState) return layer;
    layer->copyFrom(*this);
    if (emoteSurface) layer->setEmoteSurface(emoteSurface->duplicate(true));
    return layer;
}

uint32_t CEmoteLayer::ownDirtyFlags() {
    return CGpuLayer::ownDirtyFlags() | kDirtyContent;
}

void CEmoteLayer::setSurface(std::shared_ptr<ISurface>) {}

void CEmoteLayer::onDraw(const CMatrix2D& matrix, float passAlpha, uint32_t passDirty) {
    if (emoteSurface) emoteSurface->update();
    CGpuLayer::onDraw(matrix, passAlpha, passDirty);
}

void CEmoteLayer::setEmoteSurface(std::shared_ptr<CEmoteSurface> surface) {
    emoteSurface = surface;
    // Calls the base setSurface by name, because this class's own override ignores its argument.
    CGpuLayer::setSurface(std::move(surface));
}

std::shared_ptr<CEmoteLayer> makeEmoteLayer(std::shared_ptr<CGpuRenderer> renderer) {
    return std::make_shared<CEmoteLayer>(std::move(renderer));
}

} // namespace tolvane
