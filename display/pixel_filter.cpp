/*
 * Changes layer pixels in place. applyPixelFilter picks a filter by the mode parameter and walks
 * 32-bit B, G, R, A rows. editLayerPixels first makes a layer's surface, or each frame's surface
 * in an animation layer, the page's own through the surface manager, and then filters it. Failures
 * come back as the message to log, and success is the empty string.
 */
#include "display/pixel_filter.h"

#include "display/animation_layer.h"
#include "display/layer_properties.h"
#include "display/tolvane_layer.h"
#include "graphics/blend.h"
#include "graphics/blit_rect.h"
#include "graphics/surface.h"
#include "graphics/surface_manager.h"

#include <algorithm>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tolvane {
namespace {

// Messages returned for the caller to log.
const char* const kNoSurface = "このレイヤーにはサーフェイスがありません。";
const char* const kNoPixels = "このレイヤーはピクセル操作できません。";
const char* const kFrameWithoutSurface =
    "このアニメーションレイヤーにはサーフェイスが含まれていないフレームがあります。";
const char* const kFrameWithoutPixels =
    "このアニメーションレイヤーにはピクセル操作できないフレームがあります。";
const char* const kFileUnusable = "指定されたファイルは見つからないか、非対応形式です。";
const char* const kEconomized =
    "この画像は別のレイヤーに economize=\"1\" で読み込まれているため、使用できません。";

// The two four-byte-per-pixel formats, the only layout the filters walk.
bool isWordFormat(ESurfaceFormat format) {
    return format == kSurfaceFormatOpaque || format == kSurfaceFormatAlpha;
}

// A missing key reads as empty instead of being added to the map.
std::string parameter(const TFilterParameters& parameters, const char* key) {
    const auto found = parameters.find(key);
    return found == parameters.end() ? std::string() : found->second;
}

// Calls f(pixel) with the four bytes (B, G, R, A) of every pixel, row by row.
template <typename F> void forEachPixel(ISurface& surface, F&& f) {
    const int width = surface.getWidth(), height = surface.getHeight();
    for (int y = 0; y < height; ++y) {
        uint8_t* pixel = surface.getRow(y);
        if (!pixel) continue;
        for (int x = 0; x < width; ++x, pixel += 4) f(pixel);
    }
}

// The gray level the gray and sepia filters share, in single precision as the weights are written.
float grayLevel(const uint8_t* pixel) {
    // The weights for G, R and B sum to about 1.000001, so white gives about 255.0003 and still
    // truncates to 255.
    return float(pixel[1]) * 0.586611f + float(pixel[2]) * 0.298912f + float(pixel[0]) * 0.114478f;
}

void filterNegative(ISurface& surface) {
    forEachPixel(surface, [](uint8_t* p) {
        p[0] = uint8_t(255 - p[0]);
        p[1] = uint8_t(255 - p[1]);
        p[2] = uint8_t(255 - p[2]);
    });
}

void filterGray(ISurface& surface) {
    forEachPixel(surface, [](uint8_t* p) {
        // Truncated toward zero: 127.9 gives 127.
        const uint8_t v = uint8_t(int(grayLevel(p)));
        p[0] = p[1] = p[2] = v;
    });
}

void filterSepia(ISurface& surface) {
    forEachPixel(surface, [](uint8_t* p) {
        const float v = grayLevel(p);
        // Tints by 240, 200 and 145 out of 256: a level of 255 gives R 239, G 199 and B 144.
        p[2] = uint8_t(int(v * 240.0f) >> 8);
        p[1] = uint8_t(int(v * 200.0f) >> 8);
        p[0] = uint8_t(int(v * 145.0f) >> 8);
    });
}

// Every byte, alpha included, saturates at 255.
void filterAdd(ISurface& surface, uint32_t colour) {
    // The colour's bytes from the lowest up, in the pixel's B, G, R, A order.
    const uint8_t c[4] = {uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16),
                          uint8_t(colour >> 24)};
    const int width = surface.getWidth(), height = surface.getHeight();
#if defined(__SSE2__)
    // The same four bytes sit in every 32-bit lane, so one saturating add covers four pixels.
    const __m128i add = _mm_set1_epi32(int32_t(colour));
#endif
    for (int y = 0; y < height; ++y) {
        uint8_t* row = surface.getRow(y);
        if (!row) continue;
        int x = 0;
#if defined(__SSE2__)
        // Groups of four pixels go through SSE2; the rest of the row, or all of it without SSE2,
        // goes one pixel at a time with the same result, 200 plus 100 giving 255.
        for (; x + 4 <= width; x += 4) {
            __m128i* four = reinterpret_cast<__m128i*>(row + size_t(x) * 4);
            _mm_storeu_si128(four, _mm_adds_epu8(_mm_loadu_si128(four), add));
        }
#endif
        for (; x < width; ++x) {
            uint8_t* p = row + size_t(x) * 4;
            for (int k = 0; k < 4; ++k) p[k] = uint8_t(std::min(255, p[k] + c[k]));
        }
    }
}

void filterMultiply(ISurface& surface, uint32_t colour) {
    // The top byte is not taken, so multiply keeps alpha.
    const uint32_t c0 = colour & 0xFF, c1 = (colour >> 8) & 0xFF, c2 = (colour >> 16) & 0xFF;
    forEachPixel(surface, [&](uint8_t* p) {
        // Shifting divides by 256, not 255: 255 times 255 gives 254.
        p[0] = uint8_t((p[0] * c0) >> 8);
        p[1] = uint8_t((p[1] * c1) >> 8);
        p[2] = uint8_t((p[2] * c2) >> 8);
    });
}

std::string filterBlend(ISurface& target, const TFilterParameters& parameters, CSurfaceManager* surfaces) {
    // Without a manager no image is looked up, which reads as an unusable file.
    std::shared_ptr<ISurface> image = surfaces ? surfaces->get(parameter(parameters, "file")) : nullptr;
    if (!image) return kFileUnusable;
    // The pool's hold goes back at once; this reference keeps the pixels for the blend.
    surfaces->release(image);
    // A null first row after locking is taken as an image another layer loaded economized, whose
    // pixels cannot be used.
    image->lock();
    if (!image->getRow(0)) return kEconomized;
    const TRect<int> placed(std::atoi(parameter(parameters, "left").c_str()),
                            std::atoi(parameter(parameters, "top").c_str()), image->getWidth(),
                            image->getHeight(), true);
    const TRect<int> bounds(0, 0, target.getWidth(), target.getHeight(), true);
    // Clipped to the target; an image wholly outside draws nothing and still succeeds.
    const SBlitRect rect = intersectSurfaceRects(placed, bounds);
    if (!rect.valid) return std::string();
    const ESurfaceFormat targetFormat = target.getFormat(), imageFormat = image->getFormat();
    // An opaque image on an opaque target is copied, each of the other three pairs uses its own
    // normal blend, and other formats draw nothing.
    if (targetFormat == kSurfaceFormatOpaque && imageFormat == kSurfaceFormatOpaque)
        copyPixelRect(target, *image, rect);
    else if (targetFormat == kSurfaceFormatOpaque && imageFormat == kSurfaceFormatAlpha)
        blendNormalAlphaToOpaque(target, *image, rect);
    else if (targetFormat == kSurfaceFormatAlpha && imageFormat == kSurfaceFormatOpaque)
        blendNormalOpaqueToAlpha(target, *image, rect);
    else if (targetFormat == kSurfaceFormatAlpha && imageFormat == kSurfaceFormatAlpha)
        blendNormalAlphaToAlpha(target, *image, rect);
    return std::string();
}

// Gives the page (a layer or an animation frame) pixels that nobody else shows: a pooled image shared with
// other layers is copied, one the page holds alone leaves the pool. Null when no copy could be made; the
// page then keeps its surface and its hold on it.
std::shared_ptr<ISurface> makePixelsPrivate(ILayer& page, const std::shared_ptr<ISurface>& surface,
                                            CSurfaceManager* surfaces) {
    // Without a manager the page's surface is filtered as it is; when detach gives back the same
    // surface, the page is left untouched.
    const std::shared_ptr<ISurface> own = surfaces ? surfaces->detach(surface) : surface;
    if (!own || own == surface) return own;
    // A new surface takes the mask off; the copy has the same size, so the mask fits it as before.
    const std::shared_ptr<ISurface> mask = page.getMaskSurface();
    page.setSurface(own);
    if (mask) page.setMaskSurface(mask);
    return own;
}

} // namespace

std::string applyPixelFilter(const std::shared_ptr<ISurface>& surface, const TFilterParameters& parameters,
                             CSurfaceManager* surfaces) {
    // An unknown mode succeeds before the surface is even checked.
    const std::string mode = parameter(parameters, "mode");
    if (mode != "negative" && mode != "gray" && mode != "sepia" && mode != "add" && mode != "multiply" &&
        mode != "blend")
        return std::string();
    if (!surface) return kNoSurface;
    surface->lock();
    // Filters walk 32-bit pixels; a one-byte surface would be overrun.
    if (!isWordFormat(surface->getFormat())) return std::string();
    // Only blend can fail once a filter is chosen.
    std::string message;
    if (mode == "negative")
        filterNegative(*surface);
    else if (mode == "gray")
        filterGray(*surface);
    else if (mode == "sepia")
        filterSepia(*surface);
    else if (mode == "add")
        filterAdd(*surface, readTagColour(parameter(parameters, "color")));
    else if (mode == "multiply")
        filterMultiply(*surface, readTagColour(parameter(parameters, "color")));
    else
        message = filterBlend(*surface, parameters, surfaces);
    // Released only after the filter has run.
    surface->unlock();
    return message;
}

std::string editLayerPixels(CTolvaneLayer& layer, const TFilterParameters& parameters) {
    CSurfaceManager* surfaces = layer.getSurfaceManager().get();
    // An animation's front page is filtered frame by frame, any other layer once.
    if (auto* animation = dynamic_cast<CAnimationLayer*>(layer.getFrontPage().get())) {
        for (auto& frame : animation->getFrames()) {
            auto* frameLayer = dynamic_cast<ILayer*>(frame.second.get());
            // The loop point of an end tag closes the frames.
            if (!frameLayer) break;
            const std::shared_ptr<ISurface> surface = frameLayer->getSurface();
            // The first failing frame stops the walk, and the earlier frames stay filtered.
            if (!surface) return kFrameWithoutSurface;
            surface->lock();
            // Rows and a four-byte format are checked before detaching, so no copy is made for a
            // frame that cannot be filtered.
            if (!surface->getRow(0) || !isWordFormat(surface->getFormat())) return kFrameWithoutPixels;
            const std::shared_ptr<ISurface> own = makePixelsPrivate(*frameLayer, surface, surfaces);
            if (!own) return kFrameWithoutPixels;
            const std::string message = applyPixelFilter(own, parameters, surfaces);
            if (!message.empty()) return message;
        }
        return std::string();
    }
    const std::shared_ptr<ISurface> surface = layer.getSurface();
    if (!surface) return kNoSurface;
    surface->lock();
    // The same checks for a single layer, with its own messages.
    if (!surface->getRow(0) || !isWordFormat(surface->getFormat())) return kNoPixels;
    const std::shared_ptr<ISurface> own = makePixelsPrivate(layer, surface, surfaces);
    if (!own) return kNoPixels;
    return applyPixelFilter(own, parameters, surfaces);
}

} // namespace tolvane
