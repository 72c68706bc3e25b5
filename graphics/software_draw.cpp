#include "graphics/software_draw.h"

#include "core/geometry.h"
#include "graphics/blend.h"
#include "graphics/graphics_renderer.h"
#include "graphics/software_renderer.h"
#include "graphics/surface.h"

#include <memory>

namespace tolvane {

bool drawSurfaceSoftware(IGraphicsRenderer& renderer, ISurface& source, int left, int top, int layerMode,
                         bool sourceHasAlpha, int opacity, uint32_t colorKey) {
    const std::shared_ptr<ISurface> target = renderer.getRenderTarget();
    if (!target || source.getBytesPerPixel() != 4) return true;
    const int targetWidth = target->getWidth(), targetHeight = target->getHeight();
    const TRect<int> placement(left, top, source.getWidth(), source.getHeight(), true);
    const SBlitRect rect =
        intersectSurfaceRects(placement, TRect<int>(0, 0, targetWidth, targetHeight, true));
    if (!rect.valid) return true;

    if (renderer.getPendingClear() == 1) {
        const bool coversTarget = left <= 0 && top <= 0 && placement.getRight() >= targetWidth - 1 &&
                                  placement.getBottom() >= targetHeight - 1;
        if (!coversTarget) {
            target->lock();
            target->clear();
        }
        // A source without alpha carries no meaning in its fourth byte: into a target with alpha it
        // lands opaque rather than as whatever that byte held.
        if (target->getFormat() == kSurfaceFormatAlpha && !sourceHasAlpha)
            blendNormalOpaqueToAlpha(*target, source, rect);
        else
            copyPixelRect(*target, source, rect);
        renderer.setPendingClear(0);
        return false;
    }
    // A plain copy over the whole back buffer replaces every byte of it: the frame's clear can be skipped.
    if (layerMode == kBlendNormal && !sourceHasAlpha && opacity >= 255 &&
        target->getFormat() == kSurfaceFormatOpaque && rect.targetLeft == 0 && rect.targetTop == 0 &&
        rect.width == targetWidth && rect.height == targetHeight) {
        auto* software = dynamic_cast<CSoftwareRenderer*>(&renderer);
        if (software && target.get() == static_cast<ISurface*>(software)) software->discardPendingClear();
    }
    blendPixelRect(*target, source, rect, layerMode, sourceHasAlpha, opacity, colorKey);
    return false;
}

bool drawSurfaceRowsSoftware(IGraphicsRenderer& renderer, ISurface& source, int left, int top, int firstRow,
                             int rowCount, int layerMode, bool sourceHasAlpha, int opacity,
                             uint32_t colorKey) {
    const std::shared_ptr<ISurface> target = renderer.getRenderTarget();
    if (!target || source.getBytesPerPixel() != 4) return true;
    const TRect<int> placement(left, top, source.getWidth(), source.getHeight(), true);
    const TRect<int> rows(0, firstRow, source.getWidth(), rowCount, true);
    const SBlitRect rect = intersectSurfaceRects(
        placement, TRect<int>(0, 0, target->getWidth(), target->getHeight(), true), &rows);
    if (!rect.valid) return true;
    blendPixelRect(*target, source, rect, layerMode, sourceHasAlpha, opacity, colorKey);
    return false;
}

} // namespace tolvane
