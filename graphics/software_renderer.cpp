#include "graphics/software_renderer.h"

#include "graphics/blend.h"
#include "graphics/blit_rect.h"
#include "platform/native_window.h"

#include <algorithm>
#include <utility>

namespace tolvane {

bool CSoftwareRenderer::initialize(INativeWindow* newWindow) {
    releasePixels();
    width = height = storageWidth = storageHeight = 0;
    window = newWindow;
    if (!window) return true;

    int clientWidth = 0, clientHeight = 0;
    window->getClientSize(clientWidth, clientHeight);
    if (clientWidth <= 0 || clientHeight <= 0) {
        if (!window->isMinimized()) return true;
        window->restore();
        window->getClientSize(clientWidth, clientHeight);
        if (clientWidth <= 0 || clientHeight <= 0) return true;
    }
    return create(clientWidth, clientHeight, kSurfaceFormatOpaque, kSurfaceFlagNone);
}

uint8_t* CSoftwareRenderer::getRow(int y) {
    if (clearPending) {
        clearPending = false;
        CSurface::clear();
    }
    return CSurface::getRow(y);
}

void CSoftwareRenderer::fill(uint32_t value) {
    clearPending = false;
    CSurface::fill(value);
}

std::shared_ptr<ISurface> CSoftwareRenderer::getRenderTarget() {
    if (renderTarget) return renderTarget;
    std::shared_ptr<CSoftwareRenderer> self = weak_from_this().lock();
    if (!self) return nullptr;
    return std::shared_ptr<ISurface>(self, static_cast<ISurface*>(this));
}

void CSoftwareRenderer::setRenderTarget(const std::shared_ptr<ISurface>& surface) {
    // Handing back what getRenderTarget gave for the back buffer selects the back buffer.
    if (surface.get() == static_cast<ISurface*>(this))
        renderTarget.reset();
    else
        renderTarget = surface;
}

void CSoftwareRenderer::captureScreen(const std::shared_ptr<ISurface>& surface) {
    if (!surface || surface.get() == static_cast<ISurface*>(this)) return;
    if (surface->create(CSurface::getWidth(), CSurface::getHeight(), kSurfaceFormatOpaque, kSurfaceFlagNone))
        return;
    copyPixelRect(*surface, *this, SBlitRect{0, 0, 0, 0, CSurface::getWidth(), CSurface::getHeight(), true});
}

std::shared_ptr<ILayer> CSoftwareRenderer::createLayer() {
    if (!makeLayer) return nullptr;
    return makeLayer(std::static_pointer_cast<IGraphicsRenderer>(weak_from_this().lock()));
}

std::shared_ptr<ISurface> CSoftwareRenderer::createSurface() {
    return makeSurface();
}

bool CSoftwareRenderer::presentRect(const TRect<int>& targetRect, const TRect<int>& sourceRect) {
    if (!window || !getRow(0)) return true;
    int clientWidth = 0, clientHeight = 0;
    window->getClientSize(clientWidth, clientHeight);
    // The whole buffer placed so that the source rectangle's corner lands on the target rectangle's.
    const TRect<int> placement(targetRect.getLeft() - sourceRect.getLeft(),
                               targetRect.getTop() - sourceRect.getTop(), CSurface::getWidth(),
                               CSurface::getHeight(), true);
    const TRect<int> client(0, 0, clientWidth, clientHeight, true);
    const SBlitRect r = intersectSurfaceRects(placement, client, &sourceRect, &targetRect);
    if (!r.valid) return true;
    window->copyPixels(r.targetLeft, r.targetTop, getRow(r.sourceTop) + size_t(r.sourceLeft) * 4, r.width,
                       r.height, getRowBytes());
    window->showFrame();
    return false;
}

void CSoftwareRenderer::presentAll() {
    if (!window) return;
    int clientWidth = 0, clientHeight = 0;
    window->getClientSize(clientWidth, clientHeight);
    const int copyWidth = std::min(CSurface::getWidth(), clientWidth);
    const int copyHeight = std::min(CSurface::getHeight(), clientHeight);
    if (copyWidth > 0 && copyHeight > 0 && getRow(0))
        window->copyPixels(0, 0, getRow(0), copyWidth, copyHeight, getRowBytes());
    window->showFrame();
}

std::shared_ptr<CSoftwareRenderer> makeSoftwareRenderer(TLayerMaker makeLayer) {
    return std::make_shared<CSoftwareRenderer>(std::move(makeLayer));
}

} // namespace tolvane
