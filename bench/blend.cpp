// Speed of the software blend routines on a full 1280x720 frame, next to pixman's premultiplied OVER on the
// same sizes and pixels (the straight-alpha normal blend onto the back buffer is the per-layer hot path).
#include "graphics/blend.h"
#include "graphics/surface.h"

#include <benchmark/benchmark.h>

#ifdef TOLVANE_HAVE_PIXMAN
#include <pixman.h>
#endif

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

using namespace tolvane;

namespace {

// Every buffer is one full 1280x720 frame, and SetItemsProcessed counts its pixels, so each result
// is a rate in pixels.
constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// 0: every pixel a random colour and alpha, so that no shortcut applies; 1: a picture as layers show them,
// soft-edged discs on a transparent ground (fully opaque inside, fully transparent outside, graded edges).
std::shared_ptr<CSurface> makeSource(int kind, ESurfaceFormat format) {
    auto surface = makeSurface();
    surface->create(kWidth, kHeight, format, kSurfaceFlagNone);
    // Fixed seeds (42 for sources, 7 for targets) give every run and every routine the same
    // pixels.
    std::mt19937 random(42);
    for (int y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(surface->getRow(y));
        for (int x = 0; x < kWidth; ++x) {
            // Alpha is drawn from the generator in both kinds, so the colour bits that follow come
            // from the same random sequence whichever kind is chosen.
            uint32_t alpha = random() & 0xFF;
            if (kind == 1) {
                // One disc of radius 100 in each 256-pixel tile, its edge 16 pixels wide.
                const float dx = float(x % 256) - 128.0f, dy = float(y % 256) - 128.0f;
                // At distance 95 this gives 80; at distance 84 or less it gives 255, so the graded
                // edge is about 16 pixels wide.
                const float inside = (100.0f - std::sqrt(dx * dx + dy * dy)) * 16.0f;
                alpha = inside <= 0 ? 0u : inside >= 255 ? 255u : uint32_t(inside);
            }
            // The colour takes the low 24 bits and the alpha the top byte, as AARRGGBB.
            row[x] = (random() & 0xFFFFFF) | alpha << 24;
        }
    }
    return surface;
}

std::shared_ptr<CSurface> makeTarget(ESurfaceFormat format) {
    auto surface = makeSurface();
    surface->create(kWidth, kHeight, format, kSurfaceFlagNone);
    std::mt19937 random(7);
    for (int y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(surface->getRow(y));
        for (int x = 0; x < kWidth; ++x)
            row[x] = random() | (format == kSurfaceFormatAlpha ? 0x80000000u : 0u);
    }
    return surface;
}

SBlitRect fullFrame() {
    return SBlitRect{0, 0, 0, 0, kWidth, kHeight, true};
}

template <class Blend>
void runBlend(benchmark::State& state, ESurfaceFormat targetFormat, ESurfaceFormat sourceFormat,
              Blend blend) {
    // The first benchmark argument picks the source kind, 0 or 1.
    auto source = makeSource(int(state.range(0)), sourceFormat);
    auto target = makeTarget(targetFormat);
    const SBlitRect rect = fullFrame();
    for (auto _ : state) {
        blend(*target, *source, rect);
        // ClobberMemory stops the compiler from treating the writes to the target as unused.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_NormalAlphaToOpaque(benchmark::State& state) {
    runBlend(state, kSurfaceFormatOpaque, kSurfaceFormatAlpha, blendNormalAlphaToOpaque);
}
// The same with narrower vector paths (second argument: 0 none, 1 SSE2, 2 SSSE3).
void BM_NormalAlphaToOpaqueAtLevel(benchmark::State& state) {
    // The level is set, then read back; a level the machine lacks skips the run. Both exits call
    // setBlendVectorLevel(-1), so the level forced here does not stay set for the benchmarks that
    // follow.
    setBlendVectorLevel(int(state.range(1)));
    if (getBlendVectorLevel() != state.range(1)) {
        state.SkipWithError("vector level not supported here");
        setBlendVectorLevel(-1);
        return;
    }
    runBlend(state, kSurfaceFormatOpaque, kSurfaceFormatAlpha, blendNormalAlphaToOpaque);
    setBlendVectorLevel(-1);
}
void BM_NormalAlphaToOpaqueWithOpacity(benchmark::State& state) {
    runBlend(state, kSurfaceFormatOpaque, kSurfaceFormatAlpha,
             [](ISurface& t, ISurface& s, const SBlitRect& r) {
                 blendNormalAlphaToOpaqueWithOpacity(t, s, r, 200);
             });
}
void BM_CopyPixelRect(benchmark::State& state) {
    runBlend(state, kSurfaceFormatOpaque, kSurfaceFormatOpaque, copyPixelRect);
}
void BM_ScreenAlphaToOpaque(benchmark::State& state) {
    runBlend(state, kSurfaceFormatOpaque, kSurfaceFormatAlpha, blendScreenAlphaToOpaque);
}
// The modes without a routine of their own onto the back buffer, through the per-layer choice (second
// argument: the layer mode).
void BM_LayerModeOntoOpaque(benchmark::State& state) {
    const int mode = int(state.range(1));
    runBlend(state, kSurfaceFormatOpaque, kSurfaceFormatAlpha,
             [mode](ISurface& t, ISurface& s, const SBlitRect& r) {
                 // The layer mode comes from the second argument; the other arguments are fixed,
                 // with 0x00FF00 matching the colour key used in BM_ColorKeyToAlphaWithOpacity.
                 blendPixelRect(t, s, r, mode, true, 255, 0x00FF00);
             });
}
void BM_NormalAlphaToAlpha(benchmark::State& state) {
    runBlend(state, kSurfaceFormatAlpha, kSurfaceFormatAlpha, blendNormalAlphaToAlpha);
}
void BM_NormalOpaqueToAlphaWithOpacity(benchmark::State& state) {
    runBlend(state, kSurfaceFormatAlpha, kSurfaceFormatOpaque,
             [](ISurface& t, ISurface& s, const SBlitRect& r) {
                 blendNormalOpaqueToAlphaWithOpacity(t, s, r, 200);
             });
}
void BM_AddAlphaToAlpha(benchmark::State& state) {
    runBlend(state, kSurfaceFormatAlpha, kSurfaceFormatAlpha, blendAddAlphaToAlpha);
}
void BM_ScreenAlphaToAlpha(benchmark::State& state) {
    runBlend(state, kSurfaceFormatAlpha, kSurfaceFormatAlpha, blendScreenAlphaToAlpha);
}
void BM_MultiplyAlphaToAlpha(benchmark::State& state) {
    runBlend(state, kSurfaceFormatAlpha, kSurfaceFormatAlpha, blendMultiplyAlphaToAlpha);
}
void BM_ColorKeyToAlphaWithOpacity(benchmark::State& state) {
    runBlend(state, kSurfaceFormatAlpha, kSurfaceFormatOpaque,
             [](ISurface& t, ISurface& s, const SBlitRect& r) {
                 blendColorKeyToAlphaWithOpacity(t, s, r, 0x00FF00, 200);
             });
}

// Arg(0) and Arg(1) run both source kinds; the routines with an opaque source run kind 0 only.
BENCHMARK(BM_NormalAlphaToOpaque)->Arg(0)->Arg(1);
// ArgsProduct gives six runs: each source kind at vector levels 0, 1 and 2.
BENCHMARK(BM_NormalAlphaToOpaqueAtLevel)->ArgsProduct({{0, 1}, {0, 1, 2}});
BENCHMARK(BM_NormalAlphaToOpaqueWithOpacity)->Arg(0)->Arg(1);
BENCHMARK(BM_CopyPixelRect)->Arg(0);
BENCHMARK(BM_ScreenAlphaToOpaque)->Arg(0)->Arg(1);
BENCHMARK(BM_LayerModeOntoOpaque)->ArgsProduct({{0, 1}, {kBlendAdd, kBlendMultiply, kBlendColorKey}});
BENCHMARK(BM_NormalAlphaToAlpha)->Arg(0)->Arg(1);
BENCHMARK(BM_NormalOpaqueToAlphaWithOpacity)->Arg(0);
BENCHMARK(BM_AddAlphaToAlpha)->Arg(0)->Arg(1);
BENCHMARK(BM_ScreenAlphaToAlpha)->Arg(0)->Arg(1);
BENCHMARK(BM_MultiplyAlphaToAlpha)->Arg(0)->Arg(1);
BENCHMARK(BM_ColorKeyToAlphaWithOpacity)->Arg(0);

#ifdef TOLVANE_HAVE_PIXMAN

// pixman wants premultiplied colour; the pixels are otherwise those of our source.
void BM_PixmanOver(benchmark::State& state, pixman_format_code_t targetFormat) {
    auto source = makeSource(int(state.range(0)), kSurfaceFormatAlpha);
    // Premultiplies bytes 0 to 2 by byte 3, rounded: a channel of 200 under alpha 128 becomes
    // (25600 + 127) / 255 = 100.
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* p = source->getRow(y);
        for (int x = 0; x < kWidth; ++x, p += 4)
            for (int c = 0; c < 3; ++c) p[c] = uint8_t((p[c] * p[3] + 127) / 255);
    }
    // The a8r8g8b8 run blends onto an alpha target and the x8r8g8b8 run onto an opaque one,
    // matching the targets of the engine's own routines.
    auto target = makeTarget(targetFormat == PIXMAN_a8r8g8b8 ? kSurfaceFormatAlpha : kSurfaceFormatOpaque);
    // The images wrap the surfaces' own pixel memory from row 0 with a stride of kWidth * 4 bytes;
    // they are unreffed while the surfaces still live.
    pixman_image_t* src = pixman_image_create_bits(
        PIXMAN_a8r8g8b8, kWidth, kHeight, reinterpret_cast<uint32_t*>(source->getRow(0)), kWidth * 4);
    pixman_image_t* dst = pixman_image_create_bits(
        targetFormat, kWidth, kHeight, reinterpret_cast<uint32_t*>(target->getRow(0)), kWidth * 4);
    for (auto _ : state) {
        // OVER with no mask across the whole frame, the premultiplied counterpart of the normal
        // blend.
        pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// BENCHMARK_CAPTURE registers one run per pixman target format, each with both source kinds.
BENCHMARK_CAPTURE(BM_PixmanOver, x8r8g8b8, PIXMAN_x8r8g8b8)->Arg(0)->Arg(1);
BENCHMARK_CAPTURE(BM_PixmanOver, a8r8g8b8, PIXMAN_a8r8g8b8)->Arg(0)->Arg(1);

#endif

} // namespace

BENCHMARK_MAIN();
