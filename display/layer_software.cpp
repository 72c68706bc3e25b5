// The software side of CLayer: the rule-transition mask, the resampling of the surface through the world
// matrix into a screen-aligned surface, and the composite into the renderer's target.
#include "display/layer.h"
#include "graphics/graphics_renderer.h"
#include "graphics/layer_resample.h"
#include "graphics/software_draw.h"
#include "graphics/surface.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tolvane {
namespace {

// Screen coordinates further out than this cannot be the edge of anything drawable; they are held here so
// that the conversions to int stay defined whatever a script does to a layer's scale.
constexpr float kMaxScreenCoordinate = 1073741824.0f;

int floorToInt(float value) {
    return int(std::floor(std::clamp(value, -kMaxScreenCoordinate, kMaxScreenCoordinate)));
}

// 16.16 fixed point, truncated.
int64_t toFixed(float value) {
    return int64_t(double(value) * 65536.0);
}

} // namespace

void CLayer::updateMaskTransition() {
    if (!maskSurface || vague < 0) return;
    const int width = maskSurface->getWidth(), height = maskSurface->getHeight();
    if (!transitionMask) transitionMask = renderer ? renderer->createSurface() : makeSurface();
    if (!transitionMask) return;
    if (transitionMask->getWidth() != width || transitionMask->getHeight() != height) {
        if (transitionMask->create(width, height, kSurfaceFormatGray, kSurfaceFlagNone) &&
            transitionMask->create(width, height, kSurfaceFormatAlpha, kSurfaceFlagNone))
            return;
    }
    maskSurface->lock();
    transitionMask->lock();
    const ESurfaceFormat format = transitionMask->getFormat();
    if (format != kSurfaceFormatGray && format != kSurfaceFormatAlpha) return;
    const int stride = format == kSurfaceFormatGray ? 1 : 4;
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = maskSurface->getRow(y);
        uint8_t* out = transitionMask->getRow(y);
        if (!in || !out) return;
        transitionMaskRow(in, out + (stride - 1), width, stride, vague, step);
    }
    transitionMask->unlock();
}

std::shared_ptr<ISurface> CLayer::softwareSource() {
    if (!surface || surface->getFormat() != kSurfaceFormatGray) {
        expandedGray.reset();
        return surface;
    }
    const int width = surface->getWidth(), height = surface->getHeight();
    const uint64_t version = surface->getContentVersion();
    if (expandedGray && expandedGrayVersion == version && expandedGray->getWidth() == width &&
        expandedGray->getHeight() == height)
        return expandedGray;
    if (!expandedGray) expandedGray = makeSurface();
    if (expandedGray->create(width, height, kSurfaceFormatOpaque, kSurfaceFlagNone)) {
        expandedGray.reset();
        return surface;
    }
    surface->lock();
    expandedGray->lock();
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = surface->getRow(y);
        uint8_t* out = expandedGray->getRow(y);
        if (!in || !out) break;
        for (int x = 0; x < width; ++x, out += 4) {
            out[0] = out[1] = out[2] = in[x];
            out[3] = 255;
        }
    }
    expandedGray->unlock();
    expandedGrayVersion = version;
    return expandedGray;
}

void CLayer::transformSurface(const CMatrix2D& m, uint32_t passDirty, bool smooth) {
    if (!surface || !(xScale > 0.0f) || !(yScale > 0.0f) || !visible) return;
    if (!matrixChanged && !(passDirty & kDirtyContent) && !drawnDirect) return;
    drawnDirect = false;

    int sourceWidth = surface->getWidth(), sourceHeight = surface->getHeight();
    if (hasClip()) {
        sourceWidth = std::min(sourceWidth, floorToInt(clip.getWidth()));
        sourceHeight = std::min(sourceHeight, floorToInt(clip.getHeight()));
    }

    // The screen box of the four corner pixel centres. Its edges are floored: truncation would put a layer
    // at a negative position one pixel right of (or below) where it belongs.
    const float xs[4] = {0.5f, sourceWidth - 0.5f, 0.5f, sourceWidth - 0.5f};
    const float ys[4] = {0.5f, 0.5f, sourceHeight - 0.5f, sourceHeight - 0.5f};
    float minX = m.mapX(xs[0], ys[0]), maxX = minX, minY = m.mapY(xs[0], ys[0]), maxY = minY;
    for (int i = 1; i < 4; ++i) {
        const float x = m.mapX(xs[i], ys[i]), y = m.mapY(xs[i], ys[i]);
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    matrixChanged = false;
    if (sourceWidth < 1 || sourceHeight < 1 || !std::isfinite(minX) || !std::isfinite(maxX) ||
        !std::isfinite(minY) || !std::isfinite(maxY)) {
        transformedSurface.reset();
        transformInvalid = true;
        return;
    }
    TRect<int> rect(floorToInt(minX), floorToInt(minY), floorToInt(maxX), floorToInt(maxY), false);
    transformedRect = rect;

    // Only the position moved: the pixels are still valid. Whatever else changed the world matrix (this
    // layer's scale or turn, or a parent's) or the source's pixels resamples.
    const bool sameLinearPart = m.a == resampledMatrix.a && m.b == resampledMatrix.b &&
                                m.d == resampledMatrix.d && m.e == resampledMatrix.e;
    if (!transformInvalid && !(passDirty & kDirtyContent) && transformedSurface && sameLinearPart &&
        resampledSource == surface.get() && resampledSourceVersion == surface->getContentVersion())
        return;

    transformInvalid = false;
    resampledMatrix = m;
    resampledSource = surface.get();
    resampledSourceVersion = surface->getContentVersion();
    const std::shared_ptr<ISurface> source = softwareSource();
    if (m.isLinearIdentity()) {
        if (!hasClip() && !maskSurface) {
            transformedSurface = source;
            return;
        }
        smooth = false;
    }

    // Resample only what lies on the target; a part cut off is resampled again when it comes into view.
    const std::shared_ptr<ISurface> target = renderer ? renderer->getRenderTarget() : nullptr;
    if (rect.getRight() < 0 || rect.getBottom() < 0 ||
        (target && (rect.getLeft() > target->getWidth() - 1 || rect.getTop() > target->getHeight() - 1))) {
        transformInvalid = true;
        return;
    }
    if (rect.getLeft() < 0) {
        rect.setLeft(0, false);
        transformInvalid = true;
    }
    if (rect.getTop() < 0) {
        rect.setTop(0, false);
        transformInvalid = true;
    }
    if (target && rect.getRight() > target->getWidth() - 1) {
        rect.setRight(target->getWidth() - 1, false);
        transformInvalid = true;
    }
    if (target && rect.getBottom() > target->getHeight() - 1) {
        rect.setBottom(target->getHeight() - 1, false);
        transformInvalid = true;
    }
    transformedRect = rect;

    int minU = 0, maxU = surface->getWidth() - 1, minV = 0, maxV = surface->getHeight() - 1;
    if (hasClip()) {
        if (clip.getLeft() > 0.0f) minU = floorToInt(clip.getLeft());
        if (clip.getTop() > 0.0f) minV = floorToInt(clip.getTop());
        if (clip.getRight() < float(maxU)) maxU = floorToInt(clip.getRight());
        if (clip.getBottom() < float(maxV)) maxV = floorToInt(clip.getBottom());
    }

    // A rule image is turned into transition values while it is sampled.
    const std::shared_ptr<ISurface> mask = maskSurface;
    const ESurfaceFormat sourceFormat = source->getFormat();
    const int bytesPerPixel = source->getBytesPerPixel();
    const bool masked =
        mask && bytesPerPixel == 4 && mask->getWidth() >= maxU + 1 && mask->getHeight() >= maxV + 1;
    const float startX = std::max(0.0f, minX), startY = std::max(0.0f, minY);
    float startU = inverseWorldMatrix.mapX(startX, startY), startV = inverseWorldMatrix.mapY(startX, startY);
    if (hasClip()) {
        startU += float(minU);
        startV += float(minV);
    }
    SAffineSampling sampling;
    sampling.u0 = toFixed(startU);
    sampling.v0 = toFixed(startV);
    sampling.uPerColumn = toFixed(inverseWorldMatrix.a);
    sampling.vPerColumn = toFixed(inverseWorldMatrix.d);
    sampling.uPerRow = toFixed(inverseWorldMatrix.b);
    sampling.vPerRow = toFixed(inverseWorldMatrix.e);
    sampling.minU = minU;
    sampling.maxU = maxU;
    sampling.minV = minV;
    sampling.maxV = maxV;
    sampling.smooth = smooth;
    if (vague >= 0) {
        sampling.ruleVague = vague;
        sampling.ruleStep = step;
    }
    // A masked result carries its alpha in the fourth byte whatever the source's format; so does an opaque
    // surface turned (or clipped past its edge), whose box has corners outside it that must show what lies
    // below rather than black.
    const bool edgesOutside = sourceFormat == kSurfaceFormatOpaque &&
                              !samplesAllInside(sampling, rect.getWidth(), rect.getHeight());
    const ESurfaceFormat outputFormat = masked || edgesOutside ? kSurfaceFormatAlpha : sourceFormat;

    // A rule wipe of a layer that is only moved goes straight onto the target: no masked copy is kept, and
    // the next frame draws it again the same way.
    if (masked && vague >= 0 && directRuleOpacity >= 0 && target &&
        !blendRuleMaskedToOpaque(sampling, *source, *mask, *target, rect.getLeft(), rect.getTop(),
                                 rect.getWidth(), rect.getHeight(), directRuleOpacity)) {
        transformedSurface.reset();
        drawnDirect = true;
        return;
    }

    // The last result is made again in place when no one else holds it.
    std::shared_ptr<ISurface> output;
    if (transformedSurface && transformedSurface != source && transformedSurface.use_count() == 1)
        output = transformedSurface;
    else
        output = makeSurface();
    if ((output->getWidth() != rect.getWidth() || output->getHeight() != rect.getHeight() ||
         output->getFormat() != outputFormat || !output->getRow(0)) &&
        output->create(rect.getWidth(), rect.getHeight(), outputFormat, kSurfaceFlagNone)) {
        transformedSurface.reset();
        transformInvalid = true;
        return;
    }
    transformedSurface = output;

    source->lock();
    output->lock();
    if (masked) mask->lock();
    // An opaque surface's fourth byte means nothing: under a mask it counts as fully opaque. A transition
    // mask that had to be made with alpha holds its value in the fourth byte.
    resampleAffine(sampling, *source, masked ? mask.get() : nullptr, *output, resampledRows);
    output->unlock();
}

void CLayer::drawSoftware(const CMatrix2D& m, float passAlpha, uint32_t passDirty) {
    if (!surface) return;
    // Opacities above 1 (a parent and a child both over 1, or a script's value) draw as fully opaque.
    const float scaled = std::floor(passAlpha * 255.0f + 0.5f);
    const int opacity = scaled >= 255.0f ? 255 : scaled <= 0.0f ? 0 : int(scaled);
    const uint32_t key = uint32_t(colorKey) & 0xFFFFFF;
    // A masked result is always made with alpha, so the transformed surface's format tells.
    auto hasAlpha = [](ISurface& transformed) { return transformed.getFormat() == kSurfaceFormatAlpha; };

    // When the surface is resampled, each band goes onto the target while it is still in cache. A pending
    // clear is made once over the whole target before the first layer lands, so that layer takes the single
    // composite below.
    bool composited = false;
    const std::shared_ptr<ISurface> target = renderer ? renderer->getRenderTarget() : nullptr;
    if (target && renderer->getPendingClear() != 1) {
        if (layerMode == kLayerModeNormal && target->getFormat() == kSurfaceFormatOpaque)
            directRuleOpacity = opacity;
        resampledRows = [&](int firstRow, int rowCount) {
            drawSurfaceRowsSoftware(*renderer, *transformedSurface, transformedRect.getLeft(),
                                    transformedRect.getTop(), firstRow, rowCount, layerMode,
                                    hasAlpha(*transformedSurface), opacity, key, transformedSurface);
            composited = true;
        };
    }
    transformSurface(m, passDirty, true);
    resampledRows = nullptr;
    directRuleOpacity = -1;
    if (!renderer || !transformedSurface || composited || drawnDirect) return;
    drawSurfaceSoftware(*renderer, *transformedSurface, transformedRect.getLeft(), transformedRect.getTop(),
                        layerMode, hasAlpha(*transformedSurface), opacity, key, transformedSurface);
}

} // namespace tolvane
