#include "graphics/software_renderer.h"

#include "graphics/blend.h"
#include "graphics/blend_lanes.h"
#include "graphics/blit_rect.h"
#include "platform/native_window.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tolvane {

bool CSoftwareRenderer::initialize(INativeWindow* newWindow) {
    deferred.reset();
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
    CSurface::fill(value);
}

void CSoftwareRenderer::clear() {
    deferred.reset();
    clearPending = true;
}

bool CSoftwareRenderer::create(int newWidth, int newHeight, ESurfaceFormat newFormat,
                               ESurfaceFlags newFlags) {
    deferred.reset();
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
    writtenFirst.assign(size_t(height), 0);
    writtenEnd.assign(size_t(height), 0);
    return false;
}

bool CSoftwareRenderer::blendOverDeferredCopy(ISurface& source, const SBlitRect& rect, int opacity) {
    if (!deferred || &source == deferred.get() || &source == static_cast<ISurface*>(this) || !rect.valid ||
        source.getBytesPerPixel() != 4 || rect.sourceLeft < 0 || rect.sourceTop < 0 || rect.targetLeft < 0 ||
        rect.targetTop < 0 || rect.width < 1 || rect.height < 1 ||
        int64_t(rect.sourceLeft) + rect.width > source.getWidth() ||
        int64_t(rect.sourceTop) + rect.height > source.getHeight() ||
        int64_t(rect.targetLeft) + rect.width > CSurface::getWidth() ||
        int64_t(rect.targetTop) + rect.height > CSurface::getHeight())
        return true;
    const uint32_t weight = uint32_t(std::clamp(opacity, 0, 255));
    if (weight == 0) return false;
    source.lock();
    const int a = rect.targetLeft, b = rect.targetLeft + rect.width;
    for (int y = 0; y < rect.height; ++y) {
        const int row = rect.targetTop + y;
        uint8_t* out = CSurface::getRow(row);
        const uint8_t* under = deferred->getRow(deferredTop + row) + size_t(deferredLeft) * 4;
        const uint8_t* in = source.getRow(rect.sourceTop + y);
        if (!in) break;
        in += size_t(rect.sourceLeft) * 4;
        int& first = writtenFirst[size_t(row)];
        int& end = writtenEnd[size_t(row)];
        auto blend = [&](int from, int to, bool inPlace) {
            if (from >= to) return;
            const size_t offset = size_t(from) * 4;
            normalAlphaToOpaqueRowOver(out + offset, (inPlace ? out : under) + offset,
                                       in + offset - size_t(a) * 4, to - from, weight);
        };
        if (first == end) {
            blend(a, b, false);
            first = a;
            end = b;
            continue;
        }
        // The written columns and these meet or are joined by the copy's own pixels, so that they stay one
        // run.
        if (a > end) {
            std::memcpy(out + size_t(end) * 4, under + size_t(end) * 4, size_t(a - end) * 4);
            end = a;
        }
        if (b < first) {
            std::memcpy(out + size_t(b) * 4, under + size_t(b) * 4, size_t(first - b) * 4);
            first = b;
        }
        blend(a, std::min(b, first), false);
        blend(std::max(a, first), std::min(b, end), true);
        blend(std::max(a, end), b, false);
        first = std::min(first, a);
        end = std::max(end, b);
    }
    return false;
}

void CSoftwareRenderer::finishDeferredCopy() {
    const std::shared_ptr<ISurface> source = std::move(deferred);
    deferred.reset();
    const int width = CSurface::getWidth(), height = CSurface::getHeight();
    for (int y = 0; y < height; ++y) {
        uint8_t* out = CSurface::getRow(y);
        const uint8_t* in = source->getRow(deferredTop + y);
        if (!out || !in) continue;
        in += size_t(deferredLeft) * 4;
        const int first = writtenFirst[size_t(y)], end = writtenEnd[size_t(y)];
        if (first == end) {
            std::memcpy(out, in, size_t(width) * 4);
            continue;
        }
        std::memcpy(out, in, size_t(first) * 4);
        std::memcpy(out + size_t(end) * 4, in + size_t(end) * 4, size_t(width - end) * 4);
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
    if (copyWidth > 0 && copyHeight > 0 && getRow(0))
        window->copyPixels(0, 0, getRow(0), copyWidth, copyHeight, getRowBytes());
    window->showFrame();
}

std::shared_ptr<CSoftwareRenderer> makeSoftwareRenderer(TLayerMaker makeLayer) {
    return std::make_shared<CSoftwareRenderer>(std::move(makeLayer));
}

} // namespace tolvane
