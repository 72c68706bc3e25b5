// The frame benchmarks' check of what they draw: the expected picture made the plain way (a copy of the
// background and each layer blended over it in turn) and compared with the captured frame once, before
// timing, so that a benchmark drawing a wrong picture says so instead of timing it.
#pragma once

#include "core/geometry.h"
#include "graphics/blend.h"
#include "graphics/blit_rect.h"
#include "graphics/surface.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace tolvane {
namespace benchcheck {

// The benchmarks' pattern: colours from the position; with soft, an opaque body inside an edge of softEdge
// pixels that fades out, as drawn characters have.
inline void fillPattern(ISurface& surface, bool soft, int softEdge = 17) {
    const int width = surface.getWidth(), height = surface.getHeight();
    surface.lock();
    for (int y = 0; y < height; ++y) {
        uint8_t* row = surface.getRow(y);
        for (int x = 0; x < width; ++x) {
            const int edge = std::min(std::min(x, width - 1 - x), std::min(y, height - 1 - y));
            const uint8_t alpha = !soft || edge >= softEdge ? 255 : uint8_t(edge * 255 / softEdge);
            const uint8_t pixel[4] = {uint8_t(x), uint8_t(y), uint8_t(x ^ y), alpha};
            std::memcpy(row + size_t(x) * 4, pixel, 4);
        }
    }
    surface.unlock();
}

// A rectangle of the frame the comparison leaves out (none when empty).
struct SSkipped {
    int left = 0, top = 0, width = 0, height = 0;
    bool holds(int x, int y) const { return x >= left && x < left + width && y >= top && y < top + height; }
};

class CReferencePicture {
public:
    CReferencePicture(int width, int height) : width(width), height(height) {
        picture->create(width, height, kSurfaceFormatOpaque, kSurfaceFlagNone);
    }

    // Puts a patterned layer of that size at (left, top) with the layer's alpha, as a stage draws it.
    void addPattern(int layerWidth, int layerHeight, bool hasAlpha, bool soft, int left, int top, float alpha,
                    int softEdge = 17) {
        auto layer = makeSurface();
        layer->create(layerWidth, layerHeight, hasAlpha ? kSurfaceFormatAlpha : kSurfaceFormatOpaque,
                      kSurfaceFlagNone);
        fillPattern(*layer, soft, softEdge);
        const SBlitRect rect = intersectSurfaceRects(TRect<int>(left, top, layerWidth, layerHeight, true),
                                                     TRect<int>(0, 0, width, height, true));
        if (!rect.valid) return;
        const int opacity = std::clamp(int(std::floor(alpha * 255.0f + 0.5f)), 0, 255);
        blendPixelRect(*picture, *layer, rect, kBlendNormal, hasAlpha, opacity, 0);
    }

    // The first pixel of frame (rows of width 32-bit pixels, rowPixels apart) whose colour bytes differ from
    // the expected by more than tolerance, outside the rectangle skipped; an empty string when none does.
    std::string compare(const uint32_t* frame, int rowPixels, int tolerance,
                        const SSkipped& skipped = SSkipped()) const {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                if (skipped.holds(x, y)) continue;
                const uint32_t got = frame[size_t(y) * size_t(rowPixels) + size_t(x)];
                const uint32_t want = picture->getPixelAt(x, y);
                for (int shift = 0; shift < 24; shift += 8)
                    if (std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > tolerance)
                        return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " + hex(got) +
                               ", expected " + hex(want);
            }
        return std::string();
    }

    // Stops the benchmark with the difference, if any; true when it did.
    bool stopOnDifference(benchmark::State& state, const uint32_t* frame, int rowPixels, int tolerance,
                          const SSkipped& skipped = SSkipped()) const {
        const std::string difference = compare(frame, rowPixels, tolerance, skipped);
        if (difference.empty()) return false;
        state.SkipWithError(("wrong picture: " + difference).c_str());
        return true;
    }

private:
    int width, height;
    std::shared_ptr<CSurface> picture = makeSurface();

    static std::string hex(uint32_t value) {
        char text[12];
        std::snprintf(text, sizeof text, "%08X", value);
        return text;
    }
};

} // namespace benchcheck
} // namespace tolvane
