/*
 * Tests the software blending routines. Each routine is checked against single pixels worked out
 * by hand, against rules for opaque sources, transparent sources and opacity 0, and, at every
 * supported vector level, against per-pixel rows and an exact straight-alpha formula. The file
 * also covers the per-layer choice in blendPixelRect, clipping to both surfaces, tileCopy and
 * stretchBilinear. Surfaces are built with makeFilled and read back with pixelAt, and pixels are
 * 32-bit values with alpha in the top byte. Tests that change the vector level register a restore
 * with CProcessSettingsScope, so setBlendVectorLevel(-1) runs however the test ends.
 */
#include "graphics/blend.h"

#include "core/geometry.h"
#include "graphics/surface.h"
#include "tests/support/process_settings_scope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace tolvane {
namespace {

// Packs four levels into one pixel with alpha in the top byte; each level must lie in 0..255, or
// it would spill into the next channel.
uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return a << 24 | r << 16 | g << 8 | b;
}
// A gray colour of one level in every channel.
uint32_t gray(uint32_t a, uint32_t v) {
    return argb(a, v, v, v);
}

// Uses EXPECT rather than ASSERT because gtest's ASSERT cannot be used in a function that returns
// a value; a failed create is reported and the test goes on.
std::shared_ptr<CSurface> makeFilled(int width, int height, ESurfaceFormat format, uint32_t value) {
    auto surface = makeSurface();
    EXPECT_FALSE(surface->create(width, height, format, kSurfaceFlagNone));
    surface->fill(value);
    return surface;
}

uint32_t pixelAt(ISurface& surface, int x, int y) {
    return surface.getPixel(TPoint<int>(x, y));
}

// Builds a width x height rectangle marked valid; the four offsets keep their defaults, which the
// tests use as the top-left corner of both surfaces.
SBlitRect wholeRect(int width, int height) {
    SBlitRect rect;
    rect.width = width;
    rect.height = height;
    rect.valid = true;
    return rect;
}

using Routine = std::function<void(ISurface&, ISurface&, const SBlitRect&, int)>;

// target and source are the formats the routine is run on; withOpacity tells whether the routine
// uses its fourth argument, and the opacity-0 check depends on it.
struct SRoutine {
    const char* name;
    Routine run;
    ESurfaceFormat target;
    ESurfaceFormat source;
    bool withOpacity;
};

// Every routine, under one signature; the opacity argument is ignored by those without one.
const std::vector<SRoutine>& allRoutines() {
    // Built once, on the first call. Routines without an opacity argument are wrapped in a lambda,
    // while those with one already match the signature and are stored as they are.
    static const std::vector<SRoutine> routines = {
        {"copyPixelRect", [](ISurface& t, ISurface& s, const SBlitRect& r, int) { copyPixelRect(t, s, r); },
         kSurfaceFormatOpaque, kSurfaceFormatOpaque, false},
        {"NormalAlphaToOpaque",
         [](ISurface& t, ISurface& s, const SBlitRect& r, int) { blendNormalAlphaToOpaque(t, s, r); },
         kSurfaceFormatOpaque, kSurfaceFormatAlpha, false},
        {"NormalAlphaToOpaqueWithOpacity", blendNormalAlphaToOpaqueWithOpacity, kSurfaceFormatOpaque,
         kSurfaceFormatAlpha, true},
        {"ScreenAlphaToOpaque",
         [](ISurface& t, ISurface& s, const SBlitRect& r, int) { blendScreenAlphaToOpaque(t, s, r); },
         kSurfaceFormatOpaque, kSurfaceFormatAlpha, false},
        {"ScreenAlphaToOpaqueWithOpacity", blendScreenAlphaToOpaqueWithOpacity, kSurfaceFormatOpaque,
         kSurfaceFormatAlpha, true},
        {"NormalOpaqueToAlpha",
         [](ISurface& t, ISurface& s, const SBlitRect& r, int) { blendNormalOpaqueToAlpha(t, s, r); },
         kSurfaceFormatAlpha, kSurfaceFormatOpaque, false},
        {"NormalOpaqueToAlphaWithOpacity", blendNormalOpaqueToAlphaWithOpacity, kSurfaceFormatAlpha,
         kSurfaceFormatOpaque, true},
        {"NormalAlphaToAlpha",
         [](ISurface& t, ISurface& s, const SBlitRect& r, int) { blendNormalAlphaToAlpha(t, s, r); },
         kSurfaceFormatAlpha, kSurfaceFormatAlpha, false},
        {"NormalAlphaToAlphaWithOpacity", blendNormalAlphaToAlphaWithOpacity, kSurfaceFormatAlpha,
         kSurfaceFormatAlpha, true},
        {"AddOpaqueToAlphaWithOpacity", blendAddOpaqueToAlphaWithOpacity, kSurfaceFormatAlpha,
         kSurfaceFormatOpaque, true},
        {"AddAlphaToAlpha",
         [](ISurface& t, ISurface& s, const SBlitRect& r, int) { blendAddAlphaToAlpha(t, s, r); },
         kSurfaceFormatAlpha, kSurfaceFormatAlpha, false},
        {"AddAlphaToAlphaWithOpacity", blendAddAlphaToAlphaWithOpacity, kSurfaceFormatAlpha,
         kSurfaceFormatAlpha, true},
        {"ScreenOpaqueToAlphaWithOpacity", blendScreenOpaqueToAlphaWithOpacity, kSurfaceFormatAlpha,
         kSurfaceFormatOpaque, true},
        {"ScreenAlphaToAlpha",
         [](ISurface& t, ISurface& s, const SBlitRect& r, int) { blendScreenAlphaToAlpha(t, s, r); },
         kSurfaceFormatAlpha, kSurfaceFormatAlpha, false},
        {"ScreenAlphaToAlphaWithOpacity", blendScreenAlphaToAlphaWithOpacity, kSurfaceFormatAlpha,
         kSurfaceFormatAlpha, true},
        {"MultiplyOpaqueToAlphaWithOpacity", blendMultiplyOpaqueToAlphaWithOpacity, kSurfaceFormatAlpha,
         kSurfaceFormatOpaque, true},
        {"MultiplyAlphaToAlpha",
         [](ISurface& t, ISurface& s, const SBlitRect& r, int) { blendMultiplyAlphaToAlpha(t, s, r); },
         kSurfaceFormatAlpha, kSurfaceFormatAlpha, false},
        {"MultiplyAlphaToAlphaWithOpacity", blendMultiplyAlphaToAlphaWithOpacity, kSurfaceFormatAlpha,
         kSurfaceFormatAlpha, true},
        {"ColorKeyToAlphaWithOpacity",
         [](ISurface& t, ISurface& s, const SBlitRect& r, int k) {
             // The 1 is the colour key 0x000001 used throughout this file, and the opacity comes
             // last.
             blendColorKeyToAlphaWithOpacity(t, s, r, 1, k);
         },
         kSurfaceFormatAlpha, kSurfaceFormatOpaque, true},
    };
    return routines;
}

// Finds a routine by name; an unknown name records a failure and returns the first routine, so the
// caller always has something to run.
const SRoutine& routine(const std::string& name) {
    for (const SRoutine& r : allRoutines())
        if (name == r.name) return r;
    ADD_FAILURE() << "no routine " << name;
    return allRoutines()[0];
}

// One pixel of source over one pixel of target; expected values worked out from the blend formulas in
// real numbers and rounded once.
struct SPixelCase {
    const char* routine;
    // Opacity is passed to every routine but matters only to those with withOpacity set.
    int opacity;
    uint32_t source;
    uint32_t target;
    uint32_t expected;
};

// The straight-alpha cases follow out alpha = fa + da * (255 - fa) / 255, with colour weighted by
// fa and by da * (255 - fa) / 255. For gray(128, 200) over gray(128, 100): 128 + 63.75 = 191.75,
// then (25600 + 6374.9) / 191.75 = 166.75, rounded to 192 and 167.
TEST(BlendTest, PixelFormulas) {
    // Another trace: MultiplyAlphaToAlphaWithOpacity at opacity 254 with source 0 over 255 mixes
    // to 0, so only 255 * (1 / 255) = 1 of the target stays.
    const SPixelCase cases[] = {
        // Onto a target without alpha: the fourth byte (0x5A) is never written.
        {"NormalAlphaToOpaque", 255, gray(255, 255), gray(0x5A, 0), gray(0x5A, 255)}, // not one level short
        {"NormalAlphaToOpaque", 255, gray(255, 0), gray(0x5A, 255), gray(0x5A, 0)},
        {"NormalAlphaToOpaque", 255, gray(0, 200), gray(0x5A, 100), gray(0x5A, 100)},
        {"NormalAlphaToOpaque", 255, gray(128, 200), gray(0x5A, 100), gray(0x5A, 150)}, // 150.196
        {"NormalAlphaToOpaque", 255, argb(255, 1, 2, 3), argb(7, 9, 9, 9),
         argb(7, 1, 2, 3)}, // channels apart
        {"NormalAlphaToOpaqueWithOpacity", 128, gray(255, 255), gray(0x5A, 0), gray(0x5A, 128)},
        {"NormalAlphaToOpaqueWithOpacity", 254, gray(255, 255), gray(0x5A, 0), gray(0x5A, 254)},
        {"NormalAlphaToOpaqueWithOpacity", 254, gray(128, 255), gray(0x5A, 0), gray(0x5A, 127)}, // 127.498
        {"ScreenAlphaToOpaque", 255, gray(255, 128), gray(0x5A, 128), gray(0x5A, 192)},          // 191.75
        {"ScreenAlphaToOpaque", 255, gray(255, 255), gray(0x5A, 255), gray(0x5A, 255)},
        {"ScreenAlphaToOpaque", 255, gray(0, 255), gray(0x5A, 10), gray(0x5A, 10)},
        {"ScreenAlphaToOpaqueWithOpacity", 128, gray(255, 255), gray(0x5A, 0), gray(0x5A, 128)},
        {"ScreenAlphaToOpaqueWithOpacity", 254, gray(128, 255), gray(0x5A, 0), gray(0x5A, 127)},
        // Onto a target with alpha.
        {"NormalOpaqueToAlpha", 255, gray(0, 77), gray(0, 5), gray(255, 77)},
        {"NormalOpaqueToAlphaWithOpacity", 128, gray(0, 200), gray(0, 9), gray(128, 200)}, // empty target
        {"NormalOpaqueToAlphaWithOpacity", 128, gray(0, 200), gray(255, 100), gray(255, 150)},
        {"NormalOpaqueToAlphaWithOpacity", 254, gray(0, 255), gray(255, 0), gray(255, 254)},
        {"NormalAlphaToAlpha", 255, gray(255, 10), gray(90, 200), gray(255, 10)},
        {"NormalAlphaToAlpha", 255, gray(0, 10), gray(90, 200), gray(90, 200)},
        {"NormalAlphaToAlpha", 255, gray(128, 200), gray(0, 7), gray(128, 200)},
        {"NormalAlphaToAlpha", 255, gray(128, 200), gray(255, 100), gray(255, 150)},
        {"NormalAlphaToAlpha", 255, gray(128, 200), gray(128, 100), gray(192, 167)}, // 191.75, 166.75
        {"NormalAlphaToAlphaWithOpacity", 128, gray(255, 200), gray(128, 100), gray(192, 167)},
        {"NormalAlphaToAlphaWithOpacity", 254, gray(255, 255), gray(255, 0), gray(255, 254)},
        {"AddAlphaToAlpha", 255, gray(255, 100), gray(255, 100), gray(255, 200)},
        {"AddAlphaToAlpha", 255, gray(255, 200), gray(255, 100), gray(255, 255)},
        {"AddAlphaToAlpha", 255, gray(255, 100), gray(0, 50), gray(255, 100)},
        {"AddAlphaToAlpha", 255, gray(128, 100), gray(255, 100), gray(255, 150)},
        {"AddAlphaToAlphaWithOpacity", 128, gray(255, 100), gray(255, 100), gray(255, 150)},
        {"AddOpaqueToAlphaWithOpacity", 128, gray(0, 100), gray(255, 100), gray(255, 150)},
        {"AddOpaqueToAlphaWithOpacity", 128, gray(0, 100), gray(0, 100), gray(128, 100)},
        {"ScreenAlphaToAlpha", 255, gray(255, 128), gray(255, 128), gray(255, 192)},
        {"ScreenAlphaToAlpha", 255, gray(255, 128), gray(0, 128), gray(255, 128)},
        {"ScreenOpaqueToAlphaWithOpacity", 128, gray(0, 255), gray(255, 0), gray(255, 128)},
        {"ScreenAlphaToAlphaWithOpacity", 254, gray(255, 255), gray(255, 0), gray(255, 254)},
        {"MultiplyAlphaToAlpha", 255, gray(255, 128), gray(255, 200), gray(255, 100)}, // 100.39
        {"MultiplyAlphaToAlpha", 255, gray(255, 128), gray(0, 200), gray(255, 128)},
        {"MultiplyOpaqueToAlphaWithOpacity", 128, gray(0, 0), gray(255, 200), gray(255, 100)}, // 99.6
        {"MultiplyAlphaToAlphaWithOpacity", 254, gray(255, 0), gray(255, 255), gray(255, 1)},
        // Colour key 0x000001: that colour is skipped whatever its fourth byte, others blend.
        {"ColorKeyToAlphaWithOpacity", 254, argb(0x77, 0, 0, 1), gray(40, 30), gray(40, 30)},
        {"ColorKeyToAlphaWithOpacity", 254, gray(0, 255), gray(255, 0), gray(255, 254)},
        {"ColorKeyToAlphaWithOpacity", 128, gray(0, 200), gray(0, 9), gray(128, 200)},
    };
    // Each case gets 1 x 1 surfaces in the formats its routine expects, so the table never names a
    // format.
    for (const SPixelCase& c : cases) {
        const SRoutine& r = routine(c.routine);
        auto target = makeFilled(1, 1, r.target, c.target);
        auto source = makeFilled(1, 1, r.source, c.source);
        r.run(*target, *source, wholeRect(1, 1), c.opacity);
        EXPECT_EQ(pixelAt(*target, 0, 0), c.expected)
            << std::hex << c.routine << " opacity " << std::dec << c.opacity << " source " << std::hex
            << c.source << " target " << c.target;
    }
}

// Levels at both ends of the byte range and around its middle.
const uint32_t kLevels[] = {0, 1, 2, 127, 128, 129, 253, 254, 255};

// The mended rounding: at full alpha and opacity the source's own colour comes out for every pair of levels
// (normal mode; the other modes mix by their rule), and a transparent source or opacity 0 changes nothing.
TEST(BlendTest, OpaqueSourceGivesItsOwnColourAndTransparentSourceNothing) {
    // normal covers the routines whose output at full alpha and opacity should be the source
    // colour itself: every routine named Normal, the plain copy and the colour key routine.
    for (const SRoutine& r : allRoutines()) {
        const bool normal = std::string(r.name).find("Normal") == 0 ||
                            std::string(r.name) == "copyPixelRect" ||
                            std::string(r.name) == "ColorKeyToAlphaWithOpacity";
        for (uint32_t s : kLevels) {
            for (uint32_t d : kLevels) {
                // Target alphas of 0, 1, 128 and 255 cover an empty target, an almost empty one, a
                // half-covered one and a full one.
                for (uint32_t da : {0u, 1u, 128u, 255u}) {
                    const uint32_t targetValue = gray(da, d);
                    if (normal) {
                        auto target = makeFilled(1, 1, r.target, targetValue);
                        // Blue is 255 - s so that the three channels differ and a swap would show.
                        // No level gives red 0, green 0 and blue 1 together, so the colour key
                        // routine never skips this source.
                        auto source = makeFilled(1, 1, r.source, argb(255, s, s, 255 - s));
                        r.run(*target, *source, wholeRect(1, 1), 255);
                        // The plain copy takes all four bytes; the blends keep a fourth byte without meaning.
                        const bool copiesFourthByte =
                            r.target == kSurfaceFormatAlpha || std::string(r.name) == "copyPixelRect";
                        // A target with alpha ends fully opaque, and the plain copy copies the
                        // source's 255; blends onto a target without alpha keep the target's own
                        // fourth byte da.
                        const uint32_t alpha = copiesFourthByte ? 255u : da;
                        EXPECT_EQ(pixelAt(*target, 0, 0), argb(alpha, s, s, 255 - s)) << r.name;
                    }
                    // Only a source with alpha can be transparent; even at opacity 254, a
                    // zero-alpha source must leave the target unchanged byte for byte.
                    if (r.source == kSurfaceFormatAlpha) {
                        auto target = makeFilled(1, 1, r.target, targetValue);
                        auto source = makeFilled(1, 1, r.source, gray(0, s));
                        r.run(*target, *source, wholeRect(1, 1), 254);
                        EXPECT_EQ(pixelAt(*target, 0, 0), targetValue) << r.name << " transparent source";
                    }
                    // At opacity 0 even a fully opaque source must leave the target unchanged.
                    if (r.withOpacity) {
                        auto target = makeFilled(1, 1, r.target, targetValue);
                        auto source = makeFilled(1, 1, r.source, gray(255, s));
                        r.run(*target, *source, wholeRect(1, 1), 0);
                        EXPECT_EQ(pixelAt(*target, 0, 0), targetValue) << r.name << " opacity 0";
                    }
                }
            }
        }
    }
}

// The wide rows must give what the per-pixel formula gives, whatever the run length and alignment.
TEST(BlendTest, NormalAlphaToOpaqueRowsMatchThePixelFormula) {
    // 37 is not a multiple of 2, 4, 8 or 16, so whatever run width the rows use, each row ends
    // with a partial run.
    const int width = 37;
    auto source = makeFilled(width, 3, kSurfaceFormatAlpha, 0);
    // The target is one pixel wider and the rectangle starts at target x 1, so source and target
    // rows are offset by one pixel, and the untouched column 0 is also compared.
    auto target = makeFilled(width + 1, 3, kSurfaceFormatOpaque, 0);
    uint32_t seed = 12345;
    // A linear congruential generator with a fixed seed gives every run the same pixels; the shift
    // drops its low bits, which repeat in short cycles.
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < width; ++x) {
            uint32_t value = next();
            // Runs of fully opaque and fully transparent pixels take the shortcuts.
            if (y == 1) value = x < 16 ? (value | 0xFF000000u) : (value & 0x00FFFFFFu);
            std::memcpy(source->getRow(y) + x * 4, &value, 4);
        }
        for (int x = 0; x <= width; ++x) {
            uint32_t value = next();
            std::memcpy(target->getRow(y) + x * 4, &value, 4);
        }
    }
    CProcessSettingsScope processSettings;
    processSettings.restoreAtEnd([] { setBlendVectorLevel(-1); }); // however the test ends
    // Read before any level is set, this is the highest level the machine supports; each level
    // from 0 up to it is checked.
    const int supported = getBlendVectorLevel();
    for (int level = 0; level <= supported; ++level)
        for (int opacity : {255, 200}) {
            setBlendVectorLevel(level);
            auto expected = makeFilled(width + 1, 3, kSurfaceFormatOpaque, 0);
            for (int y = 0; y < 3; ++y) std::memcpy(expected->getRow(y), target->getRow(y), (width + 1) * 4);
            SBlitRect rect = wholeRect(width, 3);
            rect.targetLeft = 1;
            for (int y = 0; y < 3; ++y) {
                for (int x = 0; x < width; ++x) {
                    const uint8_t* s = source->getRow(y) + x * 4;
                    uint8_t* d = expected->getRow(y) + (x + 1) * 4;
                    // At full opacity the weight is the alpha byte; otherwise opacity * alpha /
                    // 255 is rounded first. For opacity 200 and alpha 128: 100.39 gives 100.
                    const double f = opacity == 255 ? s[3] : std::floor(opacity * s[3] / 255.0 + 0.5);
                    for (int c = 0; c < 3; ++c)
                        d[c] = uint8_t(std::floor((d[c] * (255 - f) + s[c] * f) / 255.0 + 0.5));
                }
            }
            auto actual = makeFilled(width + 1, 3, kSurfaceFormatOpaque, 0);
            for (int y = 0; y < 3; ++y) std::memcpy(actual->getRow(y), target->getRow(y), (width + 1) * 4);
            // The expected surface and this one start from the same copied target rows, so any
            // difference comes from the routine alone.
            blendNormalAlphaToOpaqueWithOpacity(*actual, *source, rect, opacity);
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x <= width; ++x)
                    ASSERT_EQ(pixelAt(*actual, x, y), pixelAt(*expected, x, y))
                        << "x " << x << " y " << y << " opacity " << opacity << " vector level " << level;
        }
    // Setting -1 must bring back the level read at the start.
    setBlendVectorLevel(-1);
    EXPECT_EQ(getBlendVectorLevel(), supported);
}

// Every vector level gives what the per-pixel rows give, for every mode onto either target format.
TEST(BlendTest, VectorRowsMatchThePixelRowsInEveryMode) {
    const int width = 37, height = 3;
    uint32_t seed = 777;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 4;
    };
    auto source = makeFilled(width, height, kSurfaceFormatAlpha, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t value = next();
            // Every fifth pixel takes the colour 0x000001, the key passed to blendPixelRect below,
            // and keeps its random alpha.
            if (x % 5 == 0) value = (value & 0xFF000000u) | 0x000001; // the colour key
            // Same split as in the test above: opaque runs on the left of row 1 and transparent
            // ones on the right.
            if (y == 1) value = x < 16 ? (value | 0xFF000000u) : (value & 0x00FFFFFFu);
            std::memcpy(source->getRow(y) + x * 4, &value, 4);
        }
    // The target pixels are made once and copied into a fresh surface of either format for each
    // run, so every level starts from the same target.
    std::vector<uint32_t> targetPixels(size_t(width) * height);
    for (uint32_t& value : targetPixels) value = next();
    auto targetFrom = [&](ESurfaceFormat format) {
        auto target = makeFilled(width, height, format, 0);
        for (int y = 0; y < height; ++y)
            std::memcpy(target->getRow(y), &targetPixels[size_t(y) * width], size_t(width) * 4);
        return target;
    };

    CProcessSettingsScope processSettings;
    processSettings.restoreAtEnd([] { setBlendVectorLevel(-1); }); // however the test ends
    const int supported = getBlendVectorLevel();
    for (ESurfaceFormat format : {kSurfaceFormatOpaque, kSurfaceFormatAlpha})
        for (int mode = kBlendNormal; mode <= kBlendScreen; ++mode)
            for (bool sourceHasAlpha : {false, true})
                for (int opacity : {255, 200, 1}) {
                    // Level 0 gives the per-pixel rows, which serve as the expected result for
                    // this format, mode, alpha flag and opacity; every higher supported level must
                    // match them pixel for pixel.
                    setBlendVectorLevel(0);
                    auto expected = targetFrom(format);
                    // The arguments after the rectangle are the mode, whether to read source
                    // alpha, the opacity and the colour key, here 1.
                    blendPixelRect(*expected, *source, wholeRect(width, height), mode, sourceHasAlpha,
                                   opacity, 1);
                    for (int level = 1; level <= supported; ++level) {
                        setBlendVectorLevel(level);
                        auto actual = targetFrom(format);
                        blendPixelRect(*actual, *source, wholeRect(width, height), mode, sourceHasAlpha,
                                       opacity, 1);
                        for (int y = 0; y < height; ++y)
                            for (int x = 0; x < width; ++x)
                                ASSERT_EQ(pixelAt(*actual, x, y), pixelAt(*expected, x, y))
                                    << "format " << format << " mode " << mode << " alpha " << sourceHasAlpha
                                    << " opacity " << opacity << " level " << level << " at " << x << ","
                                    << y;
                    }
                }
    setBlendVectorLevel(-1);
}

// The per-pixel compositing onto a target with straight alpha as it was before the vector rows: three
// divisions per pixel, rounded once.
uint32_t referenceOntoAlpha(int mode, bool sourceHasAlpha, uint32_t opacity, uint32_t colorKey,
                            uint32_t source, uint32_t target) {
    // Byte 0 is blue, 1 green, 2 red and 3 alpha.
    auto byteOf = [](uint32_t pixel, int c) { return (pixel >> (8 * c)) & 0xFF; };
    // Divides a product of two bytes by 255, rounding to nearest: t = 128 * 255 = 32640 gives
    // (32768 * 257) >> 16 = 128.
    auto div255 = [](uint32_t t) { return ((t + 128) * 257) >> 16; };
    // The key is compared against the three colour bytes only, so a keyed pixel leaves the target
    // as it is whatever its alpha.
    if (mode == kBlendColorKey && (source & 0xFFFFFF) == colorKey) return target;
    // f is the source's weight: the opacity scaled by the source alpha when alpha is read, and the
    // opacity alone otherwise. The colour key mode never reads alpha.
    const uint32_t f =
        sourceHasAlpha && mode != kBlendColorKey ? div255(opacity * byteOf(source, 3)) : opacity;
    // A zero weight changes nothing, and normal or colour key at full weight replaces the pixel
    // and makes it opaque.
    if (f == 0) return target;
    if ((mode == kBlendNormal || mode == kBlendColorKey) && f == 255)
        return (source & 0xFFFFFF) | 0xFF000000u;
    const uint32_t da = byteOf(target, 3);
    // The three coverage areas of straight-alpha compositing, each a product of two bytes: source
    // only, target only, and both. Because f > 0 here, sourceOnly + both = 255 * f keeps the
    // divisor above zero.
    const uint32_t sourceOnly = f * (255 - da), targetOnly = da * (255 - f), both = f * da;
    const uint32_t divisor = (sourceOnly + targetOnly + both) * 255;
    // The result alpha is f plus the rounded target share: for f = 128 and da = 128, 128 +
    // div255(16256) = 128 + 64 = 192.
    uint32_t result = (f + div255(da * (255 - f))) << 24;
    for (int c = 0; c < 3; ++c) {
        const uint32_t sc = byteOf(source, c), dc = byteOf(target, c);
        // mixed is the mode's blend of source and target scaled by 255: the source for normal, the
        // clamped sum for add, sc + dc - sc * dc / 255 for screen, and sc * dc / 255 for multiply.
        uint32_t mixed = 255 * sc;
        if (mode == kBlendAdd) mixed = 255 * std::min<uint32_t>(255, sc + dc);
        if (mode == kBlendScreen) mixed = 255 * (sc + dc) - sc * dc;
        if (mode == kBlendMultiply) mixed = sc * dc;
        // The colour is the coverage-weighted mean of source alone, target alone and the mix,
        // rounded once by adding half the divisor. For normal with f = da = 128, sc = 200 and dc =
        // 100, the division gives 8153600 / 48896 = 166.75, which rounds to 167.
        const uint32_t sum = (sourceOnly * sc + targetOnly * dc) * 255 + both * mixed;
        result |= ((sum + divisor / 2) / divisor) << (8 * c);
    }
    return result;
}

// Every mode onto a target with alpha, at every vector level, against that form: random pixels whose bytes
// are often 0 or 255 (transparent and opaque targets, full and empty channels), rows of odd length.
TEST(BlendTest, RowsOntoTargetsWithAlphaMatchTheExactFormula) {
    // An odd width of 67 ends every row in a partial run, and 9 rows give more pixels for the
    // random bytes to cover.
    const int width = 67, height = 9;
    uint32_t seed = 4242;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    // Each byte is 0 one time in four, 255 one time in four and random otherwise, which often
    // produces transparent or opaque targets and empty or full channels.
    auto randomPixel = [&next] {
        uint32_t pixel = 0;
        for (int b = 0; b < 4; ++b) {
            const uint32_t pick = next() % 4;
            pixel |= (pick == 0 ? 0u : pick == 1 ? 255u : next() & 0xFF) << (8 * b);
        }
        return pixel;
    };
    auto source = makeFilled(width, height, kSurfaceFormatAlpha, 0);
    // Saved copy of the target pixels; each run copies it into a fresh target and also compares
    // the results against it.
    auto original = makeFilled(width, height, kSurfaceFormatAlpha, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t s = randomPixel(), t = randomPixel();
            // Every seventh source pixel takes the colour key 0x000001 and keeps its random alpha.
            if (x % 7 == 0) s = (s & 0xFF000000u) | 0x000001; // the colour key
            std::memcpy(source->getRow(y) + x * 4, &s, 4);
            std::memcpy(original->getRow(y) + x * 4, &t, 4);
        }
    CProcessSettingsScope processSettings;
    processSettings.restoreAtEnd([] { setBlendVectorLevel(-1); }); // however the test ends
    const int supported = getBlendVectorLevel();
    for (int level = 0; level <= supported; ++level)
        for (int mode = kBlendNormal; mode <= kBlendScreen; ++mode)
            for (bool sourceHasAlpha : {false, true})
                for (int opacity : {0, 1, 127, 128, 254, 255}) {
                    setBlendVectorLevel(level);
                    auto target = makeFilled(width, height, kSurfaceFormatAlpha, 0);
                    for (int y = 0; y < height; ++y)
                        std::memcpy(target->getRow(y), original->getRow(y), size_t(width) * 4);
                    // The colour key 1 here must match the 1 passed to referenceOntoAlpha below.
                    blendPixelRect(*target, *source, wholeRect(width, height), mode, sourceHasAlpha, opacity,
                                   1);
                    for (int y = 0; y < height; ++y)
                        for (int x = 0; x < width; ++x)
                            ASSERT_EQ(pixelAt(*target, x, y),
                                      referenceOntoAlpha(mode, sourceHasAlpha, uint32_t(opacity), 1,
                                                         pixelAt(*source, x, y), pixelAt(*original, x, y)))
                                << "mode " << mode << " alpha " << sourceHasAlpha << " opacity " << opacity
                                << " level " << level << " at " << x << "," << y;
                }
    setBlendVectorLevel(-1);
}

// One pixel through the per-layer choice with colour key 0x000001.
struct SLayerModeCase {
    int mode;
    bool sourceHasAlpha;
    int opacity;
    uint32_t source, target, expected;
};

// Takes the table by reference to an array so that its size comes from the type. The source format
// follows sourceHasAlpha, and the colour key is always 0x000001.
template <size_t N> void expectLayerModes(ESurfaceFormat targetFormat, const SLayerModeCase (&cases)[N]) {
    for (const SLayerModeCase& c : cases) {
        auto target = makeFilled(1, 1, targetFormat, c.target);
        auto source =
            makeFilled(1, 1, c.sourceHasAlpha ? kSurfaceFormatAlpha : kSurfaceFormatOpaque, c.source);
        blendPixelRect(*target, *source, wholeRect(1, 1), c.mode, c.sourceHasAlpha, c.opacity, 0x000001);
        EXPECT_EQ(pixelAt(*target, 0, 0), c.expected) << "mode " << c.mode << " opacity " << c.opacity;
    }
}

// The per-layer choice: the modes that have no routine of their own onto a target without alpha.
TEST(BlendTest, LayerModesOntoTargetsWithoutAlpha) {
    // Onto a target without alpha, the fourth byte stays 0x5A except in the plain-copy case
    // (normal mode, no source alpha, full opacity), which copies all four source bytes.
    const SLayerModeCase cases[] = {
        {kBlendNormal, false, 255, gray(0, 9), gray(0x5A, 100), gray(0, 9)}, // a plain copy, all four bytes
        {kBlendNormal, false, 128, gray(0, 200), gray(0x5A, 100), gray(0x5A, 150)},
        {kBlendAdd, false, 255, gray(0, 200), gray(0x5A, 100), gray(0x5A, 255)},
        {kBlendAdd, false, 128, gray(0, 100), gray(0x5A, 50), gray(0x5A, 100)},  // 50 + 50.196
        {kBlendAdd, true, 255, gray(128, 100), gray(0x5A, 50), gray(0x5A, 100)}, // the same weight
        {kBlendAdd, true, 255, gray(0, 100), gray(0x5A, 50), gray(0x5A, 50)},
        {kBlendMultiply, false, 255, gray(0, 128), gray(0x5A, 200), gray(0x5A, 100)},
        {kBlendMultiply, true, 255, gray(128, 0), gray(0x5A, 200), gray(0x5A, 100)}, // 99.6
        {kBlendMultiply, false, 254, gray(0, 255), gray(0x5A, 200), gray(0x5A, 200)},
        {kBlendScreen, false, 255, gray(0, 128), gray(0x5A, 128), gray(0x5A, 192)},
        {kBlendScreen, true, 128, gray(255, 255), gray(0x5A, 0), gray(0x5A, 128)},
        {kBlendColorKey, false, 255, argb(0, 0, 0, 1), gray(0x5A, 30), gray(0x5A, 30)},
        {kBlendColorKey, true, 255, argb(0, 10, 20, 30), gray(0x5A, 30),
         argb(0x5A, 10, 20, 30)}, // alpha unread
        {kBlendColorKey, false, 128, gray(0, 200), gray(0x5A, 100), gray(0x5A, 150)},
        {kBlendNormal, true, 0, gray(255, 200), gray(0x5A, 100), gray(0x5A, 100)},
        {7, false, 255, gray(255, 200), gray(0x5A, 100), gray(0x5A, 100)}, // unknown mode: nothing
    };
    expectLayerModes(kSurfaceFormatOpaque, cases);
}

TEST(BlendTest, LayerModesOntoTargetsWithAlpha) {
    // Onto a target with alpha, the fourth byte is the coverage. Add onto a transparent target
    // gives the source alone, made opaque. A colour key source with zero alpha still lands fully
    // opaque because its alpha is not read.
    const SLayerModeCase cases[] = {
        {kBlendNormal, false, 255, gray(0, 9), gray(0, 100), gray(255, 9)},
        {kBlendAdd, false, 255, gray(0, 100), gray(255, 100), gray(255, 200)},
        {kBlendAdd, false, 255, gray(0, 100), gray(0, 100), gray(255, 100)},
        {kBlendMultiply, false, 255, gray(0, 128), gray(255, 200), gray(255, 100)},
        {kBlendScreen, false, 255, gray(0, 128), gray(255, 128), gray(255, 192)},
        {kBlendColorKey, false, 255, argb(9, 0, 0, 1), gray(40, 30), gray(40, 30)},
        {kBlendColorKey, true, 255, argb(0, 10, 20, 30), gray(40, 30), argb(255, 10, 20, 30)},
        {kBlendNormal, true, 128, gray(255, 200), gray(255, 100), gray(255, 150)},
    };
    expectLayerModes(kSurfaceFormatAlpha, cases);
}

// Rectangles reaching past any edge of either surface touch only the pixels both surfaces hold.
TEST(BlendTest, RectanglesAreClippedToBothSurfaces) {
    // Offsets may be negative or lie past either surface; the source is 3 x 3 and the target 4 x
    // 4.
    struct Case {
        int sourceLeft, sourceTop, targetLeft, targetTop, width, height;
        std::vector<std::string> rows; // the 4x4 target afterwards: '#' copied, '.' untouched
    };
    // First case: target (2, -1) with size 3 x 3 reaches rows -1..1 and columns 2..4, which leaves
    // rows 0..1 and columns 2..3 inside the target.
    const Case cases[] = {
        {0, 0, 2, -1, 3, 3, {"..##", "..##", "....", "...."}},
        {0, 0, -2, 3, 4, 4, {"....", "....", "....", "#..."}},  // source column 2 only
        {-1, -1, 0, 0, 3, 3, {"....", ".##.", ".##.", "...."}}, // source pixels from (0, 0) on
        {1, 1, 0, 0, 9, 9, {"##..", "##..", "....", "...."}},   // the 3x3 source ends after two
        {0, 0, 4, 0, 3, 3, {"....", "....", "....", "...."}},
        {0, 0, 0, 0, 0, 3, {"....", "....", "....", "...."}},
        {0, 0, 0, 0, 3, -3, {"....", "....", "....", "...."}},
    };
    for (const SRoutine& r : allRoutines()) {
        for (const Case& c : cases) {
            // At opacity 254, every routine moves a covered pixel away from gray level 10.
            // Multiply, for one, gives 200 * 10 / 255, about 8, and the colour key routine does
            // not skip gray 200.
            auto target = makeFilled(4, 4, r.target, gray(255, 10));
            auto source = makeFilled(3, 3, r.source, gray(255, 200));
            SBlitRect rect{c.sourceLeft, c.sourceTop, c.targetLeft, c.targetTop, c.width, c.height, true};
            r.run(*target, *source, rect, 254);
            for (int y = 0; y < 4; ++y) {
                std::string row;
                for (int x = 0; x < 4; ++x) row += pixelAt(*target, x, y) == gray(255, 10) ? '.' : '#';
                EXPECT_EQ(row, c.rows[y])
                    << r.name << " row " << y << " rect " << c.targetLeft << "," << c.targetTop;
            }
        }
    }
}

// A rectangle with valid false must not be drawn even though its size covers both surfaces.
TEST(BlendTest, InvalidRectanglesAndGraySurfacesAreLeftAlone) {
    for (const SRoutine& r : allRoutines()) {
        auto target = makeFilled(2, 2, r.target, gray(255, 10));
        auto source = makeFilled(2, 2, r.source, gray(255, 200));
        SBlitRect rect = wholeRect(2, 2);
        rect.valid = false;
        r.run(*target, *source, rect, 200);
        EXPECT_EQ(pixelAt(*target, 1, 1), gray(255, 10)) << r.name;

        // A gray surface on either side is never read or written as 4-byte pixels.
        auto graySource = makeFilled(2, 2, kSurfaceFormatGray, 0xFF);
        r.run(*target, *graySource, wholeRect(2, 2), 200);
        EXPECT_EQ(pixelAt(*target, 1, 1), gray(255, 10)) << r.name;
        // A gray target filled with 7 must still read 7 after each routine.
        auto grayTarget = makeFilled(2, 2, kSurfaceFormatGray, 7);
        r.run(*grayTarget, *source, wholeRect(2, 2), 200);
        EXPECT_EQ(pixelAt(*grayTarget, 1, 1), 7u) << r.name;

        // And a surface without pixels is no surface to blend.
        auto empty = makeSurface();
        r.run(*target, *empty, wholeRect(2, 2), 200);
        r.run(*empty, *source, wholeRect(2, 2), 200);
        EXPECT_EQ(pixelAt(*target, 1, 1), gray(255, 10)) << r.name;
    }
}

TEST(BlendTest, TileCopyRepeatsTheSourceBothWays) {
    auto source = makeFilled(3, 2, kSurfaceFormatOpaque, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            // Each source pixel holds 10 * y + x, so a target pixel shows which source pixel it
            // came from.
            const uint32_t v = uint32_t(10 * y + x);
            std::memcpy(source->getRow(y) + x * 4, &v, 4);
        }
    auto target = makeFilled(8, 5, kSurfaceFormatOpaque, 0xFFFFFFFF);
    // Target pixel (x, y) must take source pixel (x % 3, y % 2); for example (7, 4) takes (1, 0),
    // which holds 1.
    tileCopy(*target, *source);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(pixelAt(*target, x, y), uint32_t(10 * (y % 2) + x % 3));

    auto grayTarget = makeFilled(5, 1, kSurfaceFormatGray, 1);
    auto graySource = makeFilled(2, 1, kSurfaceFormatGray, 0);
    // With bytes 0 and 9, the tiled row alternates 0 and 9; in the expected string literal, \t is
    // byte 9.
    graySource->getRow(0)[1] = 9;
    tileCopy(*grayTarget, *graySource);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(grayTarget->getRow(0)), 5), std::string("\0\t\0\t\0", 5));

    // A gray source tiles a 32-bit target with opaque gray pixels (a gray side picture in the side bands).
    graySource->getRow(0)[0] = 200;
    // Each gray byte becomes an opaque pixel with that level in all three channels: 200 is 0xC8
    // and 9 is 0x09.
    for (ESurfaceFormat format : {kSurfaceFormatOpaque, kSurfaceFormatAlpha}) {
        auto colour = makeFilled(5, 3, format, 0x12345678);
        tileCopy(*colour, *graySource);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(pixelAt(*colour, x, y), x % 2 ? 0xFF090909u : 0xFFC8C8C8u) << x << "," << y;
    }
}

// An empty source, a zero-wide source and a gray target with a colour source must all leave both
// surfaces unchanged.
TEST(BlendTest, TileCopyIgnoresEmptyAndMismatchedSources) {
    auto target = makeFilled(4, 4, kSurfaceFormatOpaque, 0x12345678);
    auto empty = makeSurface();
    tileCopy(*target, *empty);
    auto zeroWide = makeFilled(0, 3, kSurfaceFormatOpaque, 0);
    tileCopy(*target, *zeroWide);
    auto gray = makeFilled(4, 4, kSurfaceFormatGray, 0);
    tileCopy(*gray, *target);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(pixelAt(*target, x, y), 0x12345678u);
    EXPECT_EQ(pixelAt(*gray, 3, 3), 0u);
}

TEST(BlendTest, StretchInterpolatesWithSixteenBitSteps) {
    // Two source pixels over four target pixels: step 32767, so the samples fall at 0, 127/256 and 255/256
    // of the way, then on the second pixel.
    auto source = makeFilled(2, 1, kSurfaceFormatAlpha, 0);
    // The first source pixel is all zero and the second has 255 in every byte.
    std::memset(source->getRow(0) + 4, 255, 4);
    // The target is prefilled with gray(1, 1) so that pixels outside the 4 x 1 rectangle at (2, 1)
    // can be seen to stay untouched.
    auto target = makeFilled(6, 2, kSurfaceFormatAlpha, gray(1, 1));
    // The arguments are the target width and height, the source left and top, the source width and
    // height, the target left and top, then the two surfaces.
    stretchBilinear(4, 1, 0, 0, 2, 1, 2, 1, *source, *target);
    // 126 and 254 are 255 * 127 / 256 = 126.5 and 255 * 255 / 256 = 254.004 with the fraction
    // dropped.
    const uint32_t expected[6] = {gray(1, 1),     gray(1, 1),     gray(0, 0),
                                  gray(126, 126), gray(254, 254), gray(255, 255)};
    for (int x = 0; x < 6; ++x) {
        EXPECT_EQ(pixelAt(*target, x, 1), expected[x]) << x;
        EXPECT_EQ(pixelAt(*target, x, 0), gray(1, 1)) << x;
    }
}

TEST(BlendTest, StretchReducesInHalvingSteps) {
    auto source = makeFilled(400, 400, kSurfaceFormatOpaque, 0x10203040);
    auto target = makeFilled(90, 90, kSurfaceFormatOpaque, 0);
    // The source is uniform, so every target pixel must keep its exact colour whatever steps the
    // reduction takes; every seventh pixel is sampled in both directions.
    stretchBilinear(90, 90, 0, 0, 400, 400, 0, 0, *source, *target);
    for (int y = 0; y < 90; y += 7)
        for (int x = 0; x < 90; x += 7) EXPECT_EQ(pixelAt(*target, x, y), 0x10203040u);
}

TEST(BlendTest, StretchStaysInsideBothSurfaces) {
    // A uniform source makes every covered target pixel take the same value, so the clipping is
    // checked by comparing all 25 pixels.
    auto source = makeFilled(4, 4, kSurfaceFormatAlpha, 0x80808080);
    auto target = makeFilled(5, 5, kSurfaceFormatAlpha, 0);
    // Target rectangle hanging over every edge, source rectangle reaching outside the source.
    stretchBilinear(20, 20, -3, -3, 12, 12, -7, -7, *source, *target);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(pixelAt(*target, x, y), 0x80808080u);

    auto untouched = makeFilled(3, 3, kSurfaceFormatAlpha, 1);
    const float nan = std::nanf("");
    // Each of the following calls must leave the 3 x 3 target at its fill value: zero target
    // width, zero source width, a NaN source left, a huge target left, a target wholly to the
    // right, a gray source and a source without pixels.
    stretchBilinear(0, 3, 0, 0, 4, 4, 0, 0, *source, *untouched);
    stretchBilinear(3, 3, 0, 0, 0, 4, 0, 0, *source, *untouched);
    stretchBilinear(3, 3, nan, 0, 4, 4, 0, 0, *source, *untouched);
    stretchBilinear(3, 3, 0, 0, 4, 4, 1e30f, 0, *source, *untouched);
    stretchBilinear(3, 3, 0, 0, 4, 4, 3, 0, *source, *untouched); // wholly right of the target
    auto gray = makeFilled(4, 4, kSurfaceFormatGray, 200);
    stretchBilinear(3, 3, 0, 0, 4, 4, 0, 0, *gray, *untouched);
    auto empty = makeSurface();
    stretchBilinear(3, 3, 0, 0, 4, 4, 0, 0, *empty, *untouched);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(pixelAt(*untouched, x, y), 1u);
}

} // namespace
} // namespace tolvane
