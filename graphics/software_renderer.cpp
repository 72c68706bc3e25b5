#include "graphics/software_renderer.h"

#include "graphics/blend.h"
#include "graphics/blend_lanes.h"
#include "graphics/blit_rect.h"
#include "platform/native_window.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tolvane {
namespace {

// Asks for the cache lines of a span of bytes ahead of their use.
void prefetchBytes(const uint8_t* bytes, size_t count) {
    for (size_t offset = 0; offset < count; offset += 64) __builtin_prefetch(bytes + offset);
}

} // namespace

bool CSoftwareRenderer::initialize(INativeWindow* newWindow) {
    deferred.reset();
    deferredBlends.clear();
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
    if (deferred) finishDeferredCopy();
    if (clearPending) {
        clearPending = false;
        CSurface::clear();
    }
    return CSurface::getRow(y);
}

void CSoftwareRenderer::fill(uint32_t value) {
    clearPending = false;
    deferred.reset();
    deferredBlends.clear();
    CSurface::fill(value);
}

void CSoftwareRenderer::clear() {
    deferred.reset();
    deferredBlends.clear();
    clearPending = true;
}

bool CSoftwareRenderer::create(int newWidth, int newHeight, ESurfaceFormat newFormat,
                               ESurfaceFlags newFlags) {
    deferred.reset();
    deferredBlends.clear();
    clearPending = false;
    return CSurface::create(newWidth, newHeight, newFormat, newFlags);
}

bool CSoftwareRenderer::deferCopy(std::shared_ptr<ISurface> source, int sourceLeft, int sourceTop) {
    const int width = CSurface::getWidth(), height = CSurface::getHeight();
    if (!source || source.get() == static_cast<ISurface*>(this) || !CSurface::getRow(0) || width < 1 ||
        source->getBytesPerPixel() != 4 || CSurface::getBytesPerPixel() != 4 || sourceLeft < 0 ||
        sourceTop < 0 || int64_t(sourceLeft) + width > source->getWidth() ||
        int64_t(sourceTop) + height > source->getHeight())
        return true;
    if (deferred) finishDeferredCopy();
    source->lock();
    for (int y = 0; y < height; ++y)
        if (!source->getRow(sourceTop + y)) return true;
    clearPending = false;
    deferred = std::move(source);
    deferredLeft = sourceLeft;
    deferredTop = sourceTop;
    deferredBlends.clear();
    return false;
}

bool CSoftwareRenderer::blendOverDeferredCopy(const std::shared_ptr<ISurface>& source, const SBlitRect& rect,
                                              int opacity) {
    if (!deferred || !source || source == deferred || source.get() == static_cast<ISurface*>(this) ||
        !rect.valid || source->getBytesPerPixel() != 4 || rect.sourceLeft < 0 || rect.sourceTop < 0 ||
        rect.targetLeft < 0 || rect.targetTop < 0 || rect.width < 1 || rect.height < 1 ||
        int64_t(rect.sourceLeft) + rect.width > source->getWidth() ||
        int64_t(rect.sourceTop) + rect.height > source->getHeight() ||
        int64_t(rect.targetLeft) + rect.width > CSurface::getWidth() ||
        int64_t(rect.targetTop) + rect.height > CSurface::getHeight())
        return true;
    const uint32_t weight = uint32_t(std::clamp(opacity, 0, 255));
    if (weight == 0) return false;
    source->lock();
    for (int y = 0; y < rect.height; ++y)
        if (!source->getRow(rect.sourceTop + y)) return true;
    deferredBlends.push_back({source, rect, weight});
    return false;
}

void CSoftwareRenderer::finishDeferredCopy(int copyWidth, int copyHeight) {
    const std::shared_ptr<ISurface> source = std::move(deferred);
    deferred.reset();
    std::vector<SDeferredBlend> blends;
    blends.swap(deferredBlends);
    const int width = CSurface::getWidth(), height = CSurface::getHeight();
    // Row by row, each row taking every blend while it is in the first-level cache; with a present, each
    // band goes to the window while it is still in the second-level cache.
    constexpr int kBandRows = 16;
    std::vector<const SDeferredBlend*> inBand;
    for (int bandTop = 0; bandTop < height; bandTop += kBandRows) {
        const int bandEnd = std::min(height, bandTop + kBandRows);
        inBand.clear();
        for (const SDeferredBlend& blend : blends)
            if (blend.rect.targetTop < bandEnd && blend.rect.targetTop + blend.rect.height > bandTop)
                inBand.push_back(&blend);
        for (int y = bandTop; y < bandEnd; ++y) {
            uint8_t* out = CSurface::getRow(y);
            const uint8_t* in = source->getRow(deferredTop + y);
            if (!out || !in) continue;
            std::memcpy(out, in + size_t(deferredLeft) * 4, size_t(width) * 4);
            for (const SDeferredBlend* next : inBand) {
                const SDeferredBlend& blend = *next;
                const SBlitRect& r = blend.rect;
                if (y < r.targetTop || y >= r.targetTop + r.height) continue;
                uint8_t* target = out + size_t(r.targetLeft) * 4;
                const uint8_t* pixels =
                    blend.source->getRow(r.sourceTop + y - r.targetTop) + size_t(r.sourceLeft) * 4;
                normalAlphaToOpaqueRow(target, pixels, r.width, blend.opacity);
                // The same pixels of the next row are fetched while this row's other blends are made.
                if (y + 1 < r.targetTop + r.height) {
                    const uint8_t* ahead = blend.source->getRow(r.sourceTop + y + 1 - r.targetTop);
                    if (ahead) prefetchBytes(ahead + size_t(r.sourceLeft) * 4, size_t(r.width) * 4);
                }
            }
        }
        if (window && copyWidth > 0 && bandTop < copyHeight)
            window->copyPixels(0, bandTop, CSurface::getRow(bandTop), copyWidth,
                               std::min(bandEnd, copyHeight) - bandTop, getRowBytes());
    }
}

std::shared_ptr<ISurface> CSoftwareRenderer::getRenderTarget() {
    if (renderTarget) return renderTarget;
    std::shared_ptr<CSoftwareRenderer> self = weak_from_this().lock();
    if (!self) return nullptr;
    return std::shared_ptr<ISurface>(self, static_cast<ISurface*>(this));
}

void CSoftwareRenderer::setRenderTarget(const std::shared_ptr<ISurface>& surface) {
    // Drawing elsewhere may write the put-off copy's source.
    if (deferred) finishDeferredCopy();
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
    if (deferred && copyWidth > 0 && copyHeight > 0)
        finishDeferredCopy(copyWidth, copyHeight);
    else if (copyWidth > 0 && copyHeight > 0 && getRow(0))
        window->copyPixels(0, 0, getRow(0), copyWidth, copyHeight, getRowBytes());
    window->showFrame();
}

std::shared_ptr<CSoftwareRenderer> makeSoftwareRenderer(TLayerMaker makeLayer) {
    return std::make_shared<CSoftwareRenderer>(std::move(makeLayer));
}

} // namespace tolvane
