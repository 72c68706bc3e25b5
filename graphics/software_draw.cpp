#include "graphics/software_draw.h"

#include "core/geometry.h"
#include "graphics/blend.h"
#include "graphics/graphics_renderer.h"
#include "graphics/software_renderer.h"
#include "graphics/surface.h"

#include <memory>

namespace tolvane {

namespace {

// The software renderer when its back buffer is the target.
CSoftwareRenderer* backBufferTarget(IGraphicsRenderer& renderer, const std::shared_ptr<ISurface>& target) {
    auto* software = dynamic_cast<CSoftwareRenderer*>(&renderer);
    return software && target.get() == static_cast<ISurface*>(software) ? software : nullptr;
}

// A normal blend over the back buffer while a copy onto it is put off.
bool blendOverDeferred(IGraphicsRenderer& renderer, const std::shared_ptr<ISurface>& target, ISurface& source,
                       const std::shared_ptr<ISurface>& held, const SBlitRect& rect, int layerMode,
                       bool sourceHasAlpha, int opacity) {
    if (layerMode != kBlendNormal || !sourceHasAlpha || target->getFormat() != kSurfaceFormatOpaque ||
        held.get() != &source)
        return true;
    CSoftwareRenderer* software = backBufferTarget(renderer, target);
    return !software || software->blendOverDeferredCopy(held, rect, opacity);
}

} // namespace

bool drawSurfaceSoftware(IGraphicsRenderer& renderer, ISurface& source, int left, int top, int layerMode,
                         bool sourceHasAlpha, int opacity, uint32_t colorKey,
                         const std::shared_ptr<ISurface>& held) {
    const std::shared_ptr<ISurface> target = renderer.getRenderTarget();
    if (!target || source.getBytesPerPixel() != 4) return true;
    const int targetWidth = target->getWidth(), targetHeight = target->getHeight();
    const TRect<int> placement(left, top, source.getWidth(), source.getHeight(), true);
    const SBlitRect rect =
        intersectSurfaceRects(placement, TRect<int>(0, 0, targetWidth, targetHeight, true));
    if (!rect.valid) return true;

    if (renderer.getPendingClear() == 1) {
        renderer.setPendingClear(0);
        // The first layer lands on a cleared target and is blended there as every later one is, so that a
        // capture or a transition's source shows what the window shows. An opaque layer in normal mode at
        // full opacity gives its own pixels either way: it is copied, and over the whole target with no
        // clear at all.
        const bool replaces = layerMode == kBlendNormal && !sourceHasAlpha && opacity >= 255;
        const bool coversTarget = left <= 0 && top <= 0 && placement.getRight() >= targetWidth - 1 &&
                                  placement.getBottom() >= targetHeight - 1;
        if (!replaces || !coversTarget) {
            target->lock();
            target->clear();
        }
        if (replaces) {
            // A source without alpha carries no meaning in its fourth byte: into a target with alpha it
            // lands opaque rather than as whatever that byte held.
            if (target->getFormat() == kSurfaceFormatAlpha)
                blendNormalOpaqueToAlpha(*target, source, rect);
            else
                copyPixelRect(*target, source, rect);
            return false;
        }
        blendPixelRect(*target, source, rect, layerMode, sourceHasAlpha, opacity, colorKey);
        return false;
    }
    // A plain copy over the whole back buffer replaces every byte of it: the frame's clear can be skipped,
    // and the copy put off so that the layers over it write what they cover once.
    if (layerMode == kBlendNormal && !sourceHasAlpha && opacity >= 255 &&
        target->getFormat() == kSurfaceFormatOpaque && rect.targetLeft == 0 && rect.targetTop == 0 &&
        rect.width == targetWidth && rect.height == targetHeight) {
        if (CSoftwareRenderer* software = backBufferTarget(renderer, target)) {
            software->discardPendingClear();
            if (held.get() == &source && !software->deferCopy(held, rect.sourceLeft, rect.sourceTop))
                return false;
        }
    }
    if (blendOverDeferred(renderer, target, source, held, rect, layerMode, sourceHasAlpha, opacity))
        blendPixelRect(*target, source, rect, layerMode, sourceHasAlpha, opacity, colorKey);
    return false;
}

bool drawSurfaceRowsSoftware(IGraphicsRenderer& renderer, ISurface& source, int left, int top, int firstRow,
                             int rowCount, int layerMode, bool sourceHasAlpha, int opacity, uint32_t colorKey,
                             const std::shared_ptr<ISurface>& held) {
    const std::shared_ptr<ISurface> target = renderer.getRenderTarget();
    if (!target || source.getBytesPerPixel() != 4) return true;
    const TRect<int> placement(left, top, source.getWidth(), source.getHeight(), true);
    const TRect<int> rows(0, firstRow, source.getWidth(), rowCount, true);
    const SBlitRect rect = intersectSurfaceRects(
        placement, TRect<int>(0, 0, target->getWidth(), target->getHeight(), true), &rows);
    if (!rect.valid) return true;
    if (blendOverDeferred(renderer, target, source, held, rect, layerMode, sourceHasAlpha, opacity))
        blendPixelRect(*target, source, rect, layerMode, sourceHasAlpha, opacity, colorKey);
    return false;
}

} // namespace tolvane
