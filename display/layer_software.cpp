// The software side of CLayer: the rule-transition mask, the resampling of the surface through the world
// matrix into a screen-aligned surface, and the composite into the renderer's target.
#include "display/layer.h"
#include "graphics/graphics_renderer.h"
#include "graphics/software_draw.h"
#include "graphics/surface.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#define TOLVANE_LAYER_SSE2 1
#endif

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

// One byte of a pixel, or the mask value of one pixel, sampled at (u, v) with the bilinear weights.
struct SWeights {
    uint32_t w00, w10, w01, w11;
};

SWeights bilinearWeights(int64_t u, int64_t v) {
    const uint32_t fx = uint32_t((u >> 8) & 255), fy = uint32_t((v >> 8) & 255);
    return {((256 - fy) * (255 - fx) >> 8) + 1, ((256 - fy) * fx >> 8) + 1, ((fy + 1) * (255 - fx) >> 8) + 1,
            ((fy + 1) * fx >> 8) + 1};
}

inline uint8_t mix(const SWeights& w, uint32_t p00, uint32_t p10, uint32_t p01, uint32_t p11) {
    const uint32_t sum = (p00 * w.w00 >> 8) + (p10 * w.w10 >> 8) + (p01 * w.w01 >> 8) + (p11 * w.w11 >> 8);
    return uint8_t(std::min<uint32_t>(sum, 255));
}

// mix on all four bytes of a 32-bit pixel at once.
inline void mixPixel(uint8_t* out, const SWeights& w, const uint8_t* p00, const uint8_t* p10,
                     const uint8_t* p01, const uint8_t* p11) {
#if TOLVANE_LAYER_SSE2
    // Byte times weight stays below 65536, so the 16-bit products are exact, and each is shifted on its own
    // as in the scalar form; the pack saturates at 255 like its min.
    const __m128i zero = _mm_setzero_si128();
    auto term = [&](const uint8_t* p, uint32_t weight) {
        int32_t bytes;
        std::memcpy(&bytes, p, 4);
        const __m128i wide = _mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero);
        return _mm_srli_epi16(_mm_mullo_epi16(wide, _mm_set1_epi16(int16_t(weight))), 8);
    };
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(term(p00, w.w00), term(p10, w.w10)),
                                      _mm_add_epi16(term(p01, w.w01), term(p11, w.w11)));
    const int32_t packed = _mm_cvtsi128_si32(_mm_packus_epi16(sum, zero));
    std::memcpy(out, &packed, 4);
#else
    for (int b = 0; b < 4; ++b) out[b] = mix(w, p00[b], p10[b], p01[b], p11[b]);
#endif
}

// The transition value of one rule-image pixel: opaque up to step - vague, transparent from step + vague,
// a linear ramp over the 2 * vague values between.
uint8_t transitionValue(int m, int vague, int step) {
    const int64_t low = int64_t(step) - vague, high = int64_t(step) + vague;
    if (m <= low) return 255;
    if (m >= high) return 0;
    const float scale = 256.0f / (2.0f * float(vague));
    const float value = std::floor(float(high - m) * scale);
    return uint8_t(std::clamp(value, 0.0f, 255.0f));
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
    // The value depends on the mask byte alone: one table per call instead of the ramp per pixel.
    uint8_t table[256];
    for (int m = 0; m < 256; ++m) table[m] = transitionValue(m, vague, step);
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = maskSurface->getRow(y);
        uint8_t* out = transitionMask->getRow(y);
        if (!in || !out) return;
        if (format == kSurfaceFormatGray) {
            for (int x = 0; x < width; ++x) out[x] = table[in[x]];
        } else {
            for (int x = 0; x < width; ++x) out[size_t(x) * 4 + 3] = table[in[x]];
        }
    }
    transitionMask->unlock();
}

void CLayer::transformSurface(const CMatrix2D& m, uint32_t passDirty, bool smooth) {
    if (!surface || !(xScale > 0.0f) || !(yScale > 0.0f) || !visible) return;
    if (!matrixChanged && !(passDirty & kDirtyContent)) return;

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

    // Only the position moved: the pixels are still valid.
    if (!transformInvalid && !(passDirty & kDirtyContent) && transformedSurface) return;

    transformInvalid = false;
    if (m.isLinearIdentity()) {
        if (!hasClip() && !maskSurface) {
            transformedSurface = surface;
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

    const std::shared_ptr<ISurface> mask = activeMask();
    const ESurfaceFormat sourceFormat = surface->getFormat();
    const int bytesPerPixel = surface->getBytesPerPixel();
    const bool masked =
        mask && bytesPerPixel == 4 && mask->getWidth() >= maxU + 1 && mask->getHeight() >= maxV + 1;
    // A masked result carries its alpha in the fourth byte whatever the source's format.
    auto output = makeSurface();
    if (output->create(rect.getWidth(), rect.getHeight(), masked ? kSurfaceFormatAlpha : sourceFormat,
                       kSurfaceFlagNone)) {
        transformedSurface.reset();
        transformInvalid = true;
        return;
    }
    transformedSurface = output;

    const float startX = std::max(0.0f, minX), startY = std::max(0.0f, minY);
    float startU = inverseWorldMatrix.mapX(startX, startY), startV = inverseWorldMatrix.mapY(startX, startY);
    if (hasClip()) {
        startU += float(minU);
        startV += float(minV);
    }
    const int64_t u0 = toFixed(startU), v0 = toFixed(startV);
    const int64_t uPerColumn = toFixed(inverseWorldMatrix.a), vPerColumn = toFixed(inverseWorldMatrix.d);
    const int64_t uPerRow = toFixed(inverseWorldMatrix.b), vPerRow = toFixed(inverseWorldMatrix.e);

    surface->lock();
    output->lock();
    if (masked) mask->lock();
    // An opaque surface's fourth byte means nothing: under a mask it counts as fully opaque.
    const bool sourceAlpha = sourceFormat == kSurfaceFormatAlpha;
    // A transition mask that had to be made with alpha holds its value in the fourth byte.
    const int maskBytes = masked ? mask->getBytesPerPixel() : 0;
    const int maskOffset = maskBytes == 4 ? 3 : 0;
    // Row addresses are looked up once per resample rather than once per sample.
    const int outputBytes = output->getBytesPerPixel();
    const size_t rowCount = size_t(std::max(maxV + 1, 0));
    std::vector<const uint8_t*> sourceRows(rowCount, nullptr), maskRows(rowCount, nullptr);
    for (int v = minV; v <= maxV; ++v) {
        sourceRows[size_t(v)] = surface->getRow(v);
        if (masked) maskRows[size_t(v)] = mask->getRow(v);
    }

    for (int y = 0; y < rect.getHeight(); ++y) {
        uint8_t* out = output->getRow(y);
        if (!out) return;
        std::memset(out, 0, size_t(output->getRowBytes()));
        int64_t u = u0 + uPerRow * y, v = v0 + vPerRow * y;
        for (int x = 0; x < rect.getWidth(); ++x, u += uPerColumn, v += vPerColumn, out += outputBytes) {
            const int64_t pu = u >> 16, pv = v >> 16;
            if (pu < minU || pu > maxU || pv < minV || pv > maxV) continue;
            const uint8_t* row0 = sourceRows[size_t(pv)];
            if (!row0) continue;
            const uint8_t* p00 = row0 + size_t(pu) * bytesPerPixel;
            const uint8_t* m00 = nullptr;
            if (masked) {
                const uint8_t* maskRow = maskRows[size_t(pv)];
                if (!maskRow) continue;
                m00 = maskRow + size_t(pu) * maskBytes + maskOffset;
            }
            const bool bilinear = smooth && pu + 1 <= maxU && pv + 1 <= maxV;
            if (!bilinear) {
                if (!masked) {
                    std::memcpy(out, p00, size_t(bytesPerPixel));
                } else {
                    std::memcpy(out, p00, 3);
                    out[3] = uint8_t(((sourceAlpha ? p00[3] : 255u) * (uint32_t(*m00) + 1)) >> 8);
                }
                continue;
            }
            const uint8_t* row1 = sourceRows[size_t(pv) + 1];
            if (!row1) continue;
            const uint8_t* p10 = p00 + bytesPerPixel;
            const uint8_t* p01 = row1 + size_t(pu) * bytesPerPixel;
            const uint8_t* p11 = p01 + bytesPerPixel;
            const SWeights w = bilinearWeights(u, v);
            if (bytesPerPixel == 4) {
                mixPixel(out, w, p00, p10, p01, p11);
            } else {
                for (int b = 0; b < bytesPerPixel; ++b) out[b] = mix(w, p00[b], p10[b], p01[b], p11[b]);
            }
            if (masked) {
                const uint8_t* maskRow1 = maskRows[size_t(pv) + 1];
                if (!maskRow1) continue;
                const uint8_t* m01 = maskRow1 + size_t(pu) * maskBytes + maskOffset;
                const uint32_t maskValue = mix(w, m00[0], m00[maskBytes], m01[0], m01[maskBytes]);
                const uint32_t alphaValue = sourceAlpha ? out[3] : 255u;
                out[3] = uint8_t((alphaValue * (maskValue + 1)) >> 8);
            }
        }
    }
    output->unlock();
}

void CLayer::drawSoftware(const CMatrix2D& m, float passAlpha, uint32_t passDirty) {
    if (!surface) return;
    updateMaskTransition();
    transformSurface(m, passDirty, true);
    if (!renderer || !transformedSurface) return;

    // Opacities above 1 (a parent and a child both over 1, or a script's value) draw as fully opaque.
    const float scaled = std::floor(passAlpha * 255.0f + 0.5f);
    const int opacity = scaled >= 255.0f ? 255 : scaled <= 0.0f ? 0 : int(scaled);
    // A masked result is always made with alpha, so the transformed surface's format tells.
    const bool sourceHasAlpha = transformedSurface->getFormat() == kSurfaceFormatAlpha;
    drawSurfaceSoftware(*renderer, *transformedSurface, transformedRect.getLeft(), transformedRect.getTop(),
                        layerMode, sourceHasAlpha, opacity, uint32_t(colorKey) & 0xFFFFFF);
}

} // namespace tolvane
