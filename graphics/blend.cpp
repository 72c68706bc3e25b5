/*
 * Composites pixels between 32-bit surfaces: copies, tiling, bilinear stretching, and blends in
 * normal, add, screen, multiply and colour-key modes, with or without source alpha and with an
 * opacity. Each blend clips its rectangle in prepare, and forEachRow then hands each row pair to a
 * row functor: SOpaqueTargetRow for targets without alpha and SAlphaTargetRow for targets with it.
 * SSE2, SSSE3 and AVX2 rows do the same arithmetic on several pixels at once and pass a row's last
 * few pixels to a narrower row. Which row runs is decided per call from getBlendVectorLevel,
 * either the level detected once for the processor or a lower one set by setBlendVectorLevel.
 */
#include "graphics/blend.h"

#include "graphics/blend_lanes.h"
#include "graphics/surface.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
// Defined only when the compiler targets SSE2; otherwise no vector row is compiled, the level is 0
// and every blend runs the scalar rows.
#define TOLVANE_BLEND_X86 1
#endif

namespace tolvane {
namespace {

// Rounded t / 255 for 0 <= t <= 65025: the multiply-and-shift form that the SIMD rows use too.
inline uint32_t div255(uint32_t t) {
    // Adding 128 rounds, and multiplying by 257 then dividing by 65536 stands in for dividing by
    // 255: t = 127 gives 0, t = 128 gives 1 and t = 65025 gives 255.
    return ((t + 128) * 257) >> 16;
}
inline uint32_t mul255(uint32_t a, uint32_t b) {
    // Both inputs are bytes, so the product is at most 65025, as div255 requires.
    return div255(a * b);
}

inline uint32_t load32(const uint8_t* p) {
    uint32_t v;
    // memcpy reads four bytes from any address without assuming alignment or reading through a
    // cast pointer.
    std::memcpy(&v, p, 4);
    return v;
}

bool isColorSurface(const ISurface& surface) {
    // Only opaque and alpha formats with four bytes a pixel take part; prepare refuses any other
    // surface.
    const ESurfaceFormat format = surface.getFormat();
    return (format == kSurfaceFormatOpaque || format == kSurfaceFormatAlpha) &&
           surface.getBytesPerPixel() == 4;
}

// Locks both surfaces and narrows the rectangle to the pixels both of them hold. False when nothing is left
// or a surface is not 32-bit (a gray surface is never read as 4-byte pixels).
bool prepare(ISurface& target, ISurface& source, const SBlitRect& in, SBlitRect& out) {
    if (!in.valid) return false;
    target.lock();
    source.lock();
    if (!isColorSurface(target) || !isColorSurface(source)) return false;
    // 64-bit arithmetic keeps offsets plus sizes from wrapping before they are compared.
    int64_t sourceLeft = in.sourceLeft, sourceTop = in.sourceTop;
    int64_t targetLeft = in.targetLeft, targetTop = in.targetTop;
    int64_t width = in.width, height = in.height;
    // The left and top are cut by whichever of source or target starts furthest before zero.
    // Example: source left −3, target left 5 and width 10 give a cut of 3, so source left becomes
    // 0, target left 8 and width 7; the width is then capped by what both surfaces hold to the
    // right.
    const int64_t leftCut = std::max({int64_t(0), -sourceLeft, -targetLeft});
    const int64_t topCut = std::max({int64_t(0), -sourceTop, -targetTop});
    sourceLeft += leftCut;
    targetLeft += leftCut;
    width -= leftCut;
    sourceTop += topCut;
    targetTop += topCut;
    height -= topCut;
    width = std::min({width, source.getWidth() - sourceLeft, target.getWidth() - targetLeft});
    height = std::min({height, source.getHeight() - sourceTop, target.getHeight() - targetTop});
    if (width <= 0 || height <= 0) return false;
    // After clipping every value lies within a surface's int dimensions, so narrowing back to 32
    // bits loses nothing.
    out.sourceLeft = int32_t(sourceLeft);
    out.sourceTop = int32_t(sourceTop);
    out.targetLeft = int32_t(targetLeft);
    out.targetTop = int32_t(targetTop);
    out.width = int32_t(width);
    out.height = int32_t(height);
    out.valid = true;
    return true;
}

// Calls rowOp (target pixels, source pixels, width) for each row of the clipped rectangle.
template <class RowOp>
void forEachRow(ISurface& target, ISurface& source, const SBlitRect& rect, RowOp rowOp) {
    SBlitRect r;
    if (!prepare(target, source, rect, r)) return;
    for (int y = 0; y < r.height; ++y) {
        uint8_t* targetRow = target.getRow(r.targetTop + y);
        const uint8_t* sourceRow = source.getRow(r.sourceTop + y);
        // A missing row stops the whole blit; rows already done stay written.
        if (!targetRow || !sourceRow) return;
        rowOp(targetRow + size_t(r.targetLeft) * 4, sourceRow + size_t(r.sourceLeft) * 4, r.width);
    }
}

// The weight of a source pixel: the opacity, times its alpha when the source has one that this mode reads.
template <int Mode, bool SourceAlpha> inline uint32_t sourceWeight(const uint8_t* source, uint32_t opacity) {
    // Colour-key mode never reads source alpha. Example: opacity 128 over source alpha 255 gives
    // mul255(128, 255) = 128; source alpha 0 gives 0, and the pixel is skipped.
    if (SourceAlpha && Mode != kBlendColorKey) return mul255(opacity, source[3]);
    return opacity;
}

// One row onto a target without alpha. Add lays the weighted source on top of the target; the other modes
// move the target toward the mode's result by the source's weight. Every step is a product divided by 255
// with rounding, which the vector rows below repeat lane by lane.
template <int Mode, bool SourceAlpha> struct SOpaqueTargetRow {
    uint32_t opacity;
    // Only the low 24 bits are set by the callers; a pixel whose colour bytes equal it is left
    // alone in colour-key mode.
    uint32_t colorKey;
    void operator()(uint8_t* target, const uint8_t* source, int width) const {
        for (int x = 0; x < width; ++x, target += 4, source += 4) {
            // The key is compared against the low three bytes of the pixel value read in native
            // order.
            if (Mode == kBlendColorKey && (load32(source) & 0xFFFFFF) == colorKey) continue;
            const uint32_t f = sourceWeight<Mode, SourceAlpha>(source, opacity);
            if (f == 0) continue;
            // Only the three colour bytes are written; the target's fourth byte keeps its value.
            for (int c = 0; c < 3; ++c) {
                const uint32_t s = source[c], d = target[c];
                uint32_t result;
                switch (Mode) {
                case kBlendAdd:
                    result = std::min<uint32_t>(255, d + mul255(f, s));
                    break;
                case kBlendScreen:
                    // Screen raises d toward 255 by the weighted source's share of the gap: d =
                    // 100, s = 255, f = 255 gives 100 + 155 = 255.
                    result = d + mul255(mul255(f, s), 255 - d);
                    break;
                case kBlendMultiply:
                    // Multiply scales d by 255 − f × (255 − s) / 255: with f = 0 the result is d,
                    // with f = 255 it is d × s / 255.
                    result = mul255(d, 255 - mul255(f, 255 - s));
                    break;
                default: // normal and colour key
                    // Example: d = 0, s = 255 and f = 128 give div255(255 × 128) = 128.
                    result = div255(d * (255 - f) + s * f);
                    break;
                }
                target[c] = uint8_t(result);
            }
        }
    }
};

// One row onto a target with straight alpha: the separable compositing formula, where the source alone
// shows its colour, the target alone its own, and where both are present the mode's mix of the two.
// Everything is computed exactly and rounded once per channel.
template <int Mode, bool SourceAlpha> struct SAlphaTargetRow {
    uint32_t opacity;
    uint32_t colorKey;
    void operator()(uint8_t* target, const uint8_t* source, int width) const {
        for (int x = 0; x < width; ++x, target += 4, source += 4) {
            if (Mode == kBlendColorKey && (load32(source) & 0xFFFFFF) == colorKey) continue;
            const uint32_t f = sourceWeight<Mode, SourceAlpha>(source, opacity);
            if (f == 0) continue;
            const uint32_t da = target[3];
            // A fully weighted source in normal or colour-key mode covers the target, so its
            // colours are copied and the alpha is set to 255.
            if ((Mode == kBlendNormal || Mode == kBlendColorKey) && f == 255) {
                target[0] = source[0];
                target[1] = source[1];
                target[2] = source[2];
                target[3] = 255;
                continue;
            }
            // Weights of the three regions, in units of 1/65025: source only, target only, both.
            const uint32_t sourceOnly = f * (255 - da), targetOnly = da * (255 - f), both = f * da;
            // f is nonzero here, so sourceOnly + both = f × 255 and the divisor is never zero; it
            // is at most 65025 × 255.
            const uint32_t divisor = (sourceOnly + targetOnly + both) * 255;
            for (int c = 0; c < 3; ++c) {
                const uint32_t s = source[c], d = target[c];
                uint32_t mixed; // the mode's result where both are present, times 255
                switch (Mode) {
                case kBlendAdd:
                    mixed = 255 * std::min<uint32_t>(255, s + d);
                    break;
                case kBlendScreen:
                    // 255 times the screen result s + d − s × d / 255.
                    mixed = 255 * (s + d) - s * d;
                    break;
                case kBlendMultiply:
                    mixed = s * d;
                    break;
                default:
                    mixed = 255 * s;
                    break;
                }
                // sum is at most divisor × 255, so even with divisor / 2 added it stays below
                // 2^32. Example: f = 128 over da = 0 leaves only sourceOnly, and each channel
                // comes out as s. With da = 255 the expression reduces to (d × (255 − f) + s × f)
                // / 255 rounded, as in the opaque row.
                const uint32_t sum = (sourceOnly * s + targetOnly * d) * 255 + both * mixed;
                target[c] = uint8_t((sum + divisor / 2) / divisor);
            }
            // Straight-alpha union of f over da: f = 128 over da = 128 gives 128 + div255(128 ×
            // 127) = 128 + 64 = 192.
            target[3] = uint8_t(f + div255(da * (255 - f)));
        }
    }
};

// The scalar normal row with the NormalRowFunction signature, used at level 0 and for the tail of
// the SSSE3 row.
void normalAlphaToOpaqueRowScalar(uint8_t* target, const uint8_t* source, int width, uint32_t opacity) {
    SOpaqueTargetRow<kBlendNormal, true>{opacity, 0}(target, source, width);
}

#if TOLVANE_BLEND_X86

inline __m128i div255Lanes(__m128i t) {
    // mulhi_epu16 keeps the top 16 bits of the unsigned product, which is the shift by 16; t + 128
    // stays below 65536 for t ≤ 65025.
    return _mm_mulhi_epu16(_mm_add_epi16(t, _mm_set1_epi16(128)), _mm_set1_epi16(257));
}

inline __m128i mul255Lanes(__m128i a, __m128i b) {
    // mullo_epi16 keeps the low 16 bits, which is exact because byte products are at most 65025.
    return div255Lanes(_mm_mullo_epi16(a, b));
}

// Two pixels of a row onto a target without alpha, in 16-bit lanes; f holds each pixel's weight in its
// three colour lanes and 0 in the fourth, which so comes back as the target's own byte.
template <int Mode> inline __m128i mixOpaqueLanes(__m128i s, __m128i d, __m128i f) {
    const __m128i all255 = _mm_set1_epi16(255);
    switch (Mode) {
    case kBlendAdd:
        return _mm_add_epi16(d, mul255Lanes(f, s)); // the pack saturates
    case kBlendScreen:
        return _mm_add_epi16(d, mul255Lanes(mul255Lanes(f, s), _mm_sub_epi16(all255, d)));
    case kBlendMultiply:
        return mul255Lanes(d, _mm_sub_epi16(all255, mul255Lanes(f, _mm_sub_epi16(all255, s))));
    default:
        // d × (255 − f) + s × f is at most 65025, so the 16-bit additions never wrap.
        return div255Lanes(
            _mm_add_epi16(_mm_mullo_epi16(d, _mm_sub_epi16(all255, f)), _mm_mullo_epi16(s, f)));
    }
}

template <int Mode, bool SourceAlpha> struct SOpaqueTargetRowSse2 {
    uint32_t opacity;
    uint32_t colorKey;
    void operator()(uint8_t* target, const uint8_t* source, int width) const {
        constexpr bool readsAlpha = SourceAlpha && Mode != kBlendColorKey;
        const __m128i zero = _mm_setzero_si128();
        const __m128i alphaMask = _mm_set1_epi32(int32_t(0xFF000000u));
        // Ones in the three low 16-bit lanes of each pixel, the colour lanes; the fourth lane
        // holds the alpha byte.
        const __m128i colorLanes = _mm_set1_epi64x(0x0000FFFFFFFFFFFFll);
        // Opacity in the colour lanes only, so alpha lanes get weight 0.
        const __m128i opacityLanes = _mm_and_si128(_mm_set1_epi16(int16_t(opacity)), colorLanes);
        const __m128i key = _mm_set1_epi32(int32_t(colorKey));
        int x = 0;
        // Four pixels a step; the zero to three left over go to the scalar row after the loop.
        for (; x + 4 <= width; x += 4) {
            const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + size_t(x) * 4));
            const __m128i alpha = _mm_and_si128(src, alphaMask);
            // Four fully transparent source pixels leave the target as it is.
            if (readsAlpha && _mm_movemask_epi8(_mm_cmpeq_epi32(alpha, zero)) == 0xFFFF) continue;
            __m128i* out = reinterpret_cast<__m128i*>(target + size_t(x) * 4);
            const __m128i dst = _mm_loadu_si128(out);
            // Four opaque pixels at full opacity in normal mode are the source's own colours.
            if (Mode == kBlendNormal && readsAlpha && opacity == 255 &&
                _mm_movemask_epi8(_mm_cmpeq_epi32(alpha, alphaMask)) == 0xFFFF) {
                _mm_storeu_si128(
                    out, _mm_or_si128(_mm_andnot_si128(alphaMask, src), _mm_and_si128(dst, alphaMask)));
                continue;
            }
            // Bytes widened to 16-bit lanes: pixels 0 and 1 in the Lo half, pixels 2 and 3 in the
            // Hi half.
            const __m128i srcLo = _mm_unpacklo_epi8(src, zero), srcHi = _mm_unpackhi_epi8(src, zero);
            __m128i fLo = opacityLanes, fHi = opacityLanes;
            if (readsAlpha) {
                // Shuffling with 0xFF copies each pixel's alpha lane into all four of its lanes,
                // and the mask then zeroes the alpha lane again.
                fLo = _mm_and_si128(_mm_shufflehi_epi16(_mm_shufflelo_epi16(srcLo, 0xFF), 0xFF), colorLanes);
                fHi = _mm_and_si128(_mm_shufflehi_epi16(_mm_shufflelo_epi16(srcHi, 0xFF), 0xFF), colorLanes);
                if (opacity != 255) {
                    // Weight = alpha × opacity / 255, as sourceWeight computes it.
                    fLo = mul255Lanes(fLo, opacityLanes);
                    fHi = mul255Lanes(fHi, opacityLanes);
                }
            }
            if (Mode == kBlendColorKey) {
                // Pixels whose colour equals the key get an all-ones dword; unpacking the mask
                // with itself spreads each pixel's result over its four 16-bit lanes, and andnot
                // clears their weights.
                const __m128i keyed = _mm_cmpeq_epi32(_mm_andnot_si128(alphaMask, src), key);
                fLo = _mm_andnot_si128(_mm_unpacklo_epi32(keyed, keyed), fLo);
                fHi = _mm_andnot_si128(_mm_unpackhi_epi32(keyed, keyed), fHi);
            }
            const __m128i mixedLo = mixOpaqueLanes<Mode>(srcLo, _mm_unpacklo_epi8(dst, zero), fLo);
            const __m128i mixedHi = mixOpaqueLanes<Mode>(srcHi, _mm_unpackhi_epi8(dst, zero), fHi);
            // packus narrows back to bytes and saturates the sums of add mode above 255.
            _mm_storeu_si128(out, _mm_packus_epi16(mixedLo, mixedHi));
        }
        SOpaqueTargetRow<Mode, SourceAlpha>{opacity, colorKey}(target + size_t(x) * 4, source + size_t(x) * 4,
                                                               width - x);
    }
};

// Four pixels at a time: the normal mode of the vector row onto targets without alpha.
void normalAlphaToOpaqueRowSse2(uint8_t* target, const uint8_t* source, int width, uint32_t opacity) {
    SOpaqueTargetRowSse2<kBlendNormal, true>{opacity, 0}(target, source, width);
}

// Byte shuffles that spread each pixel's alpha over the weight pairs of its colour channels, with the
// pair of the fourth byte left at (0, 0) so that the target's own byte comes back unchanged.
#define TOLVANE_ALPHA_PAIRS_LO 3, 3, 3, 3, 3, 3, -128, -128, 7, 7, 7, 7, 7, 7, -128, -128
#define TOLVANE_ALPHA_PAIRS_HI 11, 11, 11, 11, 11, 11, -128, -128, 15, 15, 15, 15, 15, 15, -128, -128

// At full opacity each channel pair (source, target), biased to signed bytes, meets its weights
// (alpha, 255 - alpha) in one multiply-add: a x (s - 128) + (255 - a) x (d - 128) = t - 32640, which
// fits 16 signed bits, and adding 32768 (modulo 2^16) gives t + 128 for the rounded division by 255.
__attribute__((target("ssse3"))) void normalAlphaToOpaqueRowSsse3(uint8_t* target, const uint8_t* source,
                                                                  int width, uint32_t opacity) {
    // The multiply-add below takes the raw alpha as the weight, so every other opacity goes to the
    // SSE2 row.
    if (opacity != 255) {
        normalAlphaToOpaqueRowSse2(target, source, width, opacity);
        return;
    }
    const __m128i zero = _mm_setzero_si128();
    const __m128i alphaMask = _mm_set1_epi32(int32_t(0xFF000000u));
    const __m128i bias = _mm_set1_epi8(int8_t(0x80));
    const __m128i oddBytes = _mm_set1_epi16(int16_t(0xFF00));
    const __m128i roundingBias = _mm_set1_epi16(int16_t(0x8000));
    const __m128i by257 = _mm_set1_epi16(257);
    const __m128i pairsLo = _mm_setr_epi8(TOLVANE_ALPHA_PAIRS_LO);
    const __m128i pairsHi = _mm_setr_epi8(TOLVANE_ALPHA_PAIRS_HI);
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + size_t(x) * 4));
        const __m128i alpha = _mm_and_si128(src, alphaMask);
        // Four transparent pixels: the target is untouched.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, zero)) == 0xFFFF) continue;
        __m128i* out = reinterpret_cast<__m128i*>(target + size_t(x) * 4);
        const __m128i dst = _mm_loadu_si128(out);
        // Four opaque pixels: the source colours with the target's own fourth byte.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, alphaMask)) == 0xFFFF) {
            _mm_storeu_si128(out,
                             _mm_or_si128(_mm_andnot_si128(alphaMask, src), _mm_and_si128(dst, alphaMask)));
            continue;
        }
        // Each pixel's alpha is copied into its colour pairs; XOR with 0xFF on every odd byte
        // turns (a, a) into (a, 255 − a), and the fourth pair into (0, 255), which keeps the
        // target byte alone.
        const __m128i weightsLo = _mm_xor_si128(_mm_shuffle_epi8(src, pairsLo), oddBytes);
        const __m128i weightsHi = _mm_xor_si128(_mm_shuffle_epi8(src, pairsHi), oddBytes);
        // XOR with 0x80 turns each byte v into the signed byte v − 128, the form maddubs reads as
        // its second operand.
        const __m128i biasedSrc = _mm_xor_si128(src, bias), biasedDst = _mm_xor_si128(dst, bias);
        // Interleaving source and target bytes lines each (s, d) up with its (a, 255 − a); XOR
        // with 0x8000 adds 32768 modulo 2^16.
        const __m128i sumLo = _mm_xor_si128(
            _mm_maddubs_epi16(weightsLo, _mm_unpacklo_epi8(biasedSrc, biasedDst)), roundingBias);
        const __m128i sumHi = _mm_xor_si128(
            _mm_maddubs_epi16(weightsHi, _mm_unpackhi_epi8(biasedSrc, biasedDst)), roundingBias);
        // mulhi by 257 completes the rounded division by 255, and packus narrows the results to
        // bytes.
        _mm_storeu_si128(out, _mm_packus_epi16(_mm_mulhi_epu16(sumLo, by257), _mm_mulhi_epu16(sumHi, by257)));
    }
    // Fewer than four pixels remain.
    normalAlphaToOpaqueRowScalar(target + size_t(x) * 4, source + size_t(x) * 4, width - x, opacity);
}

// Eight pixels at a time, for processors that have AVX2 (checked at run time). Below full opacity each
// pixel's alpha is first replaced by its weight, which the full-opacity arithmetic then takes as it is.
__attribute__((target("avx2"))) void normalAlphaToOpaqueRowAvx2(uint8_t* target, const uint8_t* source,
                                                                int width, uint32_t opacity) {
    const SNormalLanes k(opacity);
    const bool full = opacity == 255;
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        __m256i src = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + size_t(x) * 4));
        if (!full) src = weightedByOpacityLanes(k, src);
        // testz is true when every alpha byte, after weighting, is zero; the eight target pixels
        // then stay as they are.
        if (_mm256_testz_si256(src, k.alphaMask)) continue;
        __m256i* out = reinterpret_cast<__m256i*>(target + size_t(x) * 4);
        _mm256_storeu_si256(out, normalOverOpaqueLanes(k, src, _mm256_loadu_si256(out)));
    }
    // The tail of fewer than eight pixels goes through the SSSE3 row, which takes four more at a
    // time or passes to SSE2 below full opacity; both end in a scalar row.
    normalAlphaToOpaqueRowSsse3(target + size_t(x) * 4, source + size_t(x) * 4, width - x, opacity);
}

#undef TOLVANE_ALPHA_PAIRS_LO
#undef TOLVANE_ALPHA_PAIRS_HI

// Rounded t / 255 in 32-bit lanes, for 0 <= t <= 65025.
__attribute__((target("avx2"))) inline __m128i div255Wide(__m128i t) {
    return _mm_srli_epi32(_mm_mullo_epi32(_mm_add_epi32(t, _mm_set1_epi32(128)), _mm_set1_epi32(257)), 16);
}

// Four pixels of SAlphaTargetRow at a time, for processors with AVX2. The weights and the mode's mix are
// exact in 32-bit lanes; each channel's sum (below 2^33) and divisor (below 2^24) are exact in doubles, and
// the quotient of two such integers, rounded once by the division, truncates to the integer quotient
// (it would need a product of quotient and divisor of 2^53 to round up to the next integer).
template <int Mode, bool SourceAlpha> struct SAlphaTargetRowAvx2 {
    uint32_t opacity;
    uint32_t colorKey;
    __attribute__((target("avx2"))) void operator()(uint8_t* target, const uint8_t* source, int width) const {
        constexpr bool readsAlpha = SourceAlpha && Mode != kBlendColorKey;
        const __m128i zero = _mm_setzero_si128();
        const __m128i all255 = _mm_set1_epi32(255);
        const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
        const __m128i alphaByte = _mm_set1_epi32(int32_t(0xFF000000u));
        const __m128i opacityLanes = _mm_set1_epi32(int32_t(opacity));
        const __m128i key = _mm_set1_epi32(int32_t(colorKey));
        const __m256d by255 = _mm256_set1_pd(255.0);
        int x = 0;
        for (; x + 4 <= width; x += 4) {
            const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + size_t(x) * 4));
            __m128i* out = reinterpret_cast<__m128i*>(target + size_t(x) * 4);
            const __m128i dst = _mm_loadu_si128(out);
            // Each pixel's weight is its alpha (the top byte) times the opacity, or the opacity
            // alone when alpha is not read.
            const __m128i f = readsAlpha ? div255Wide(_mm_mullo_epi32(opacityLanes, _mm_srli_epi32(src, 24)))
                                         : opacityLanes;
            // A lane with weight 0, or in colour-key mode one matching the key, keeps the target
            // pixel.
            __m128i skip = _mm_cmpeq_epi32(f, zero);
            if (Mode == kBlendColorKey)
                skip = _mm_or_si128(skip, _mm_cmpeq_epi32(_mm_and_si128(src, colour), key));
            if (_mm_movemask_epi8(skip) == 0xFFFF) continue;
            // Pixels that are either left alone or replaced need no arithmetic (the inside and outside of
            // most pictures).
            const __m128i full = _mm_cmpeq_epi32(f, all255);
            // Source colour with alpha 255: the result for a fully weighted normal or colour-key
            // pixel.
            const __m128i replaced = _mm_or_si128(_mm_and_si128(src, colour), alphaByte);
            if ((Mode == kBlendNormal || Mode == kBlendColorKey) &&
                _mm_movemask_epi8(_mm_or_si128(skip, full)) == 0xFFFF) {
                // blendv takes dst where skip is set and the replaced pixel elsewhere.
                _mm_storeu_si128(out, _mm_blendv_epi8(replaced, dst, skip));
                continue;
            }
            const __m128i da = _mm_srli_epi32(dst, 24);
            const __m128i notF = _mm_sub_epi32(all255, f);
            // The three region weights and the divisor, as in SAlphaTargetRow; each fits in 32
            // bits.
            const __m128i sourceOnly = _mm_mullo_epi32(f, _mm_sub_epi32(all255, da));
            const __m128i targetOnly = _mm_mullo_epi32(da, notF);
            const __m128i both = _mm_mullo_epi32(f, da);
            const __m128i divisor =
                _mm_mullo_epi32(_mm_add_epi32(_mm_add_epi32(sourceOnly, targetOnly), both), all255);
            const __m256d divisorWide = _mm256_cvtepi32_pd(divisor);
            // divisor / 2, the same rounding term as in the scalar row, added before dividing.
            const __m256d half = _mm256_cvtepi32_pd(_mm_srli_epi32(divisor, 1));
            const __m256d sourceOnlyWide = _mm256_cvtepi32_pd(sourceOnly);
            const __m256d targetOnlyWide = _mm256_cvtepi32_pd(targetOnly);
            const __m256d bothWide = _mm256_cvtepi32_pd(both);
            // Starts from the alpha byte, f + div255(da × (255 − f)) as in the scalar row; each
            // channel's quotient is then ORed in at its own byte.
            __m128i result = _mm_slli_epi32(_mm_add_epi32(f, div255Wide(targetOnly)), 24);
            for (int c = 0; c < 3; ++c) {
                // Channel c lies 8 × c bits up in each 32-bit pixel.
                const __m128i shift = _mm_cvtsi32_si128(8 * c);
                const __m128i s = _mm_and_si128(_mm_srl_epi32(src, shift), all255);
                const __m128i d = _mm_and_si128(_mm_srl_epi32(dst, shift), all255);
                __m128i mixed; // times 255
                switch (Mode) {
                case kBlendAdd:
                    mixed = _mm_mullo_epi32(all255, _mm_min_epi32(all255, _mm_add_epi32(s, d)));
                    break;
                case kBlendScreen:
                    mixed =
                        _mm_sub_epi32(_mm_mullo_epi32(all255, _mm_add_epi32(s, d)), _mm_mullo_epi32(s, d));
                    break;
                case kBlendMultiply:
                    mixed = _mm_mullo_epi32(s, d);
                    break;
                default:
                    mixed = _mm_mullo_epi32(all255, s);
                    break;
                }
                const __m256d sum = _mm256_add_pd(
                    _mm256_mul_pd(_mm256_add_pd(_mm256_mul_pd(sourceOnlyWide, _mm256_cvtepi32_pd(s)),
                                                _mm256_mul_pd(targetOnlyWide, _mm256_cvtepi32_pd(d))),
                                  by255),
                    _mm256_mul_pd(bothWide, _mm256_cvtepi32_pd(mixed)));
                // Truncating (sum + half) / divisor gives the scalar row's rounded integer. Lanes
                // marked skip may divide by zero; their result is replaced by dst below.
                const __m128i quotient =
                    _mm256_cvttpd_epi32(_mm256_div_pd(_mm256_add_pd(sum, half), divisorWide));
                result = _mm_or_si128(result, _mm_sll_epi32(quotient, shift));
            }
            // Fully weighted normal or colour-key lanes take replaced, matching the scalar
            // shortcut.
            if (Mode == kBlendNormal || Mode == kBlendColorKey)
                result = _mm_blendv_epi8(result, replaced, full);
            _mm_storeu_si128(out, _mm_blendv_epi8(result, dst, skip));
        }
        // Fewer than four pixels remain.
        SAlphaTargetRow<Mode, SourceAlpha>{opacity, colorKey}(target + size_t(x) * 4, source + size_t(x) * 4,
                                                              width - x);
    }
};

#endif

using NormalRowFunction = void (*)(uint8_t*, const uint8_t*, int, uint32_t);

// Level 0 has no x86 vector code, 1 is SSE2, 2 SSSE3, 3 AVX2, and 4 AVX2 together with AVX-512F
// and AVX-512VL. __builtin_cpu_init prepares the data that __builtin_cpu_supports reads.
int detectVectorLevel() {
#if TOLVANE_BLEND_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") ? 4 : 3;
    return __builtin_cpu_supports("ssse3") ? 2 : 1;
#else
    return 0;
#endif
}

int supportedVectorLevel() {
    // Detected on the first call only; a static local is initialised once even when several
    // threads arrive together.
    static const int level = detectVectorLevel();
    return level;
}

// Read on every blit, so a change applies from the next call.
std::atomic<int> chosenVectorLevel{-1}; // below 0: whatever the processor supports

NormalRowFunction normalAlphaToOpaqueRowFor(int level) {
#if TOLVANE_BLEND_X86
    // Levels 3 and 4 both take the AVX2 row here.
    if (level >= 3) return normalAlphaToOpaqueRowAvx2;
    if (level == 2) return normalAlphaToOpaqueRowSsse3;
    if (level == 1) return normalAlphaToOpaqueRowSse2;
#endif
    (void)level;
    return normalAlphaToOpaqueRowScalar;
}

uint32_t clampOpacity(int opacity) {
    // Example: 300 becomes 255 and −5 becomes 0.
    return uint32_t(std::clamp(opacity, 0, 255));
}

void normalAlphaToOpaque(ISurface& target, ISurface& source, const SBlitRect& rect, uint32_t opacity) {
    const NormalRowFunction row = normalAlphaToOpaqueRowFor(getBlendVectorLevel());
    if (opacity == 0) return;
    forEachRow(target, source, rect,
               [row, opacity](uint8_t* t, const uint8_t* s, int width) { row(t, s, width, opacity); });
}

template <int Mode, bool SourceAlpha>
void opaqueTarget(ISurface& target, ISurface& source, const SBlitRect& rect, uint32_t opacity,
                  uint32_t key = 0) {
    // Any level from 1 up takes the SSE2 row for every mode; only the low 24 bits of the key are
    // compared.
    if (opacity == 0) return;
#if TOLVANE_BLEND_X86
    if (getBlendVectorLevel() >= 1) {
        forEachRow(target, source, rect, SOpaqueTargetRowSse2<Mode, SourceAlpha>{opacity, key & 0xFFFFFF});
        return;
    }
#endif
    forEachRow(target, source, rect, SOpaqueTargetRow<Mode, SourceAlpha>{opacity, key & 0xFFFFFF});
}

template <int Mode, bool SourceAlpha>
void alphaTarget(ISurface& target, ISurface& source, const SBlitRect& rect, uint32_t opacity,
                 uint32_t key = 0) {
    if (opacity == 0) return;
#if TOLVANE_BLEND_X86
    // Only AVX2 has a vector row for alpha targets, so levels 1 and 2 run the scalar one.
    if (getBlendVectorLevel() >= 3) {
        forEachRow(target, source, rect, SAlphaTargetRowAvx2<Mode, SourceAlpha>{opacity, key & 0xFFFFFF});
        return;
    }
#endif
    forEachRow(target, source, rect, SAlphaTargetRow<Mode, SourceAlpha>{opacity, key & 0xFFFFFF});
}

template <int Mode>
void opaqueTargetMode(ISurface& target, ISurface& source, const SBlitRect& rect, bool sourceHasAlpha,
                      uint32_t opacity, uint32_t key) {
    // Turns the run-time alpha flag into the template argument.
    if (sourceHasAlpha)
        opaqueTarget<Mode, true>(target, source, rect, opacity, key);
    else
        opaqueTarget<Mode, false>(target, source, rect, opacity, key);
}

template <int Mode>
void alphaTargetMode(ISurface& target, ISurface& source, const SBlitRect& rect, bool sourceHasAlpha,
                     uint32_t opacity, uint32_t key) {
    if (sourceHasAlpha)
        alphaTarget<Mode, true>(target, source, rect, opacity, key);
    else
        alphaTarget<Mode, false>(target, source, rect, opacity, key);
}

} // namespace

void setBlendVectorLevel(int level) {
    // A negative level restores the automatic choice, and one above what the processor supports is
    // lowered: with level 2 supported, asking for 3 gives 2.
    chosenVectorLevel.store(level < 0 ? -1 : std::min(level, supportedVectorLevel()));
}

int getBlendVectorLevel() {
    const int chosen = chosenVectorLevel.load(std::memory_order_relaxed);
    return chosen < 0 ? supportedVectorLevel() : chosen;
}

void normalAlphaToOpaqueRow(uint8_t* target, const uint8_t* source, int width, uint32_t opacity) {
    // No clipping or locking here: both rows must hold width pixels of four bytes each.
    if (width <= 0) return;
    normalAlphaToOpaqueRowFor(getBlendVectorLevel())(target, source, width, opacity);
}

void copyPixelRect(ISurface& target, ISurface& source, const SBlitRect& rect) {
    // memmove keeps a row correct when source and target lie in one surface and overlap.
    forEachRow(target, source, rect,
               [](uint8_t* t, const uint8_t* s, int width) { std::memmove(t, s, size_t(width) * 4); });
}

// These entry points fix the mode and whether source alpha is read; those without an opacity blend
// at 255, and the others clamp it to 0..255.
void blendNormalAlphaToOpaque(ISurface& target, ISurface& source, const SBlitRect& rect) {
    normalAlphaToOpaque(target, source, rect, 255);
}
void blendNormalAlphaToOpaqueWithOpacity(ISurface& target, ISurface& source, const SBlitRect& rect,
                                         int opacity) {
    normalAlphaToOpaque(target, source, rect, clampOpacity(opacity));
}
void blendScreenAlphaToOpaque(ISurface& target, ISurface& source, const SBlitRect& rect) {
    opaqueTarget<kBlendScreen, true>(target, source, rect, 255);
}
void blendScreenAlphaToOpaqueWithOpacity(ISurface& target, ISurface& source, const SBlitRect& rect,
                                         int opacity) {
    opaqueTarget<kBlendScreen, true>(target, source, rect, clampOpacity(opacity));
}

void blendNormalOpaqueToAlpha(ISurface& target, ISurface& source, const SBlitRect& rect) {
    alphaTarget<kBlendNormal, false>(target, source, rect, 255);
}
void blendNormalOpaqueToAlphaWithOpacity(ISurface& target, ISurface& source, const SBlitRect& rect,
                                         int opacity) {
    alphaTarget<kBlendNormal, false>(target, source, rect, clampOpacity(opacity));
}
void blendNormalAlphaToAlpha(ISurface& target, ISurface& source, const SBlitRect& rect) {
    alphaTarget<kBlendNormal, true>(target, source, rect, 255);
}
void blendNormalAlphaToAlphaWithOpacity(ISurface& target, ISurface& source, const SBlitRect& rect,
                                        int opacity) {
    alphaTarget<kBlendNormal, true>(target, source, rect, clampOpacity(opacity));
}
void blendAddOpaqueToAlphaWithOpacity(ISurface& target, ISurface& source, const SBlitRect& rect,
                                      int opacity) {
    alphaTarget<kBlendAdd, false>(target, source, rect, clampOpacity(opacity));
}
void blendAddAlphaToAlpha(ISurface& target, ISurface& source, const SBlitRect& rect) {
    alphaTarget<kBlendAdd, true>(target, source, rect, 255);
}
void blendAddAlphaToAlphaWithOpacity(ISurface& target, ISurface& source, const SBlitRect& rect, int opacity) {
    alphaTarget<kBlendAdd, true>(target, source, rect, clampOpacity(opacity));
}
void blendScreenOpaqueToAlphaWithOpacity(ISurface& target, ISurface& source, const SBlitRect& rect,
                                         int opacity) {
    alphaTarget<kBlendScreen, false>(target, source, rect, clampOpacity(opacity));
}
void blendScreenAlphaToAlpha(ISurface& target, ISurface& source, const SBlitRect& rect) {
    alphaTarget<kBlendScreen, true>(target, source, rect, 255);
}
void blendScreenAlphaToAlphaWithOpacity(ISurface& target, ISurface& source, const SBlitRect& rect,
                                        int opacity) {
    alphaTarget<kBlendScreen, true>(target, source, rect, clampOpacity(opacity));
}
void blendMultiplyOpaqueToAlphaWithOpacity(ISurface& target, ISurface& source, const SBlitRect& rect,
                                           int opacity) {
    alphaTarget<kBlendMultiply, false>(target, source, rect, clampOpacity(opacity));
}
void blendMultiplyAlphaToAlpha(ISurface& target, ISurface& source, const SBlitRect& rect) {
    alphaTarget<kBlendMultiply, true>(target, source, rect, 255);
}
void blendMultiplyAlphaToAlphaWithOpacity(ISurface& target, ISurface& source, const SBlitRect& rect,
                                          int opacity) {
    alphaTarget<kBlendMultiply, true>(target, source, rect, clampOpacity(opacity));
}
void blendColorKeyToAlphaWithOpacity(ISurface& target, ISurface& source, const SBlitRect& rect,
                                     uint32_t colorKey, int opacity) {
    // Colour key always uses the variant that never reads source alpha.
    alphaTarget<kBlendColorKey, false>(target, source, rect, clampOpacity(opacity), colorKey);
}

void blendPixelRect(ISurface& target, ISurface& source, const SBlitRect& rect, int layerMode,
                    bool sourceHasAlpha, int opacity, uint32_t colorKey) {
    const uint32_t k = clampOpacity(opacity);
    // Opacity is clamped first, and 0 writes nothing in any mode.
    if (k == 0) return;
    const ESurfaceFormat targetFormat = target.getFormat();
    if (targetFormat == kSurfaceFormatOpaque) {
        switch (layerMode) {
        case kBlendNormal:
            // A source without alpha at full opacity becomes a plain row copy.
            if (sourceHasAlpha)
                normalAlphaToOpaque(target, source, rect, k);
            else if (k == 255)
                copyPixelRect(target, source, rect);
            else
                opaqueTarget<kBlendNormal, false>(target, source, rect, k);
            break;
        case kBlendAdd:
            opaqueTargetMode<kBlendAdd>(target, source, rect, sourceHasAlpha, k, colorKey);
            break;
        case kBlendMultiply:
            opaqueTargetMode<kBlendMultiply>(target, source, rect, sourceHasAlpha, k, colorKey);
            break;
        case kBlendColorKey:
            opaqueTarget<kBlendColorKey, false>(target, source, rect, k, colorKey);
            break;
        case kBlendScreen:
            opaqueTargetMode<kBlendScreen>(target, source, rect, sourceHasAlpha, k, colorKey);
            break;
        // Unknown modes, and targets of any format other than these two, are left unchanged.
        default:
            break;
        }
    } else if (targetFormat == kSurfaceFormatAlpha) {
        switch (layerMode) {
        case kBlendNormal:
            alphaTargetMode<kBlendNormal>(target, source, rect, sourceHasAlpha, k, colorKey);
            break;
        case kBlendAdd:
            alphaTargetMode<kBlendAdd>(target, source, rect, sourceHasAlpha, k, colorKey);
            break;
        case kBlendMultiply:
            alphaTargetMode<kBlendMultiply>(target, source, rect, sourceHasAlpha, k, colorKey);
            break;
        case kBlendColorKey:
            alphaTarget<kBlendColorKey, false>(target, source, rect, k, colorKey);
            break;
        case kBlendScreen:
            alphaTargetMode<kBlendScreen>(target, source, rect, sourceHasAlpha, k, colorKey);
            break;
        default:
            break;
        }
    }
}

// Repeats the source from the top-left corner across the whole target in both directions. Equal
// pixel sizes are copied byte for byte; a one-byte gray source into a four-byte target is widened
// first. Any other mix of sizes, or an empty surface, does nothing.
void tileCopy(ISurface& target, ISurface& source) {
    target.lock();
    source.lock();
    const int bytesPerPixel = target.getBytesPerPixel();
    const bool grayIntoColour = source.getBytesPerPixel() == 1 && bytesPerPixel == 4;
    if (source.getBytesPerPixel() != bytesPerPixel && !grayIntoColour) return;
    const int sourceHeight = source.getHeight();
    const size_t sourceBytes = size_t(std::max(source.getWidth(), 0)) * bytesPerPixel;
    const size_t targetBytes = size_t(std::max(target.getWidth(), 0)) * bytesPerPixel;
    if (sourceBytes == 0 || sourceHeight <= 0 || targetBytes == 0) return;
    // A gray source is widened one row at a time, so that the repeat below stays a run of plain copies.
    std::vector<uint8_t> widened(grayIntoColour ? sourceBytes : 0);
    for (int y = 0, r = 0; y < target.getHeight(); ++y) {
        uint8_t* targetRow = target.getRow(y);
        const uint8_t* sourceRow = source.getRow(r);
        if (!targetRow || !sourceRow) return;
        if (grayIntoColour) {
            // Each gray level goes into the three low bytes of the pixel value, with 0xFF in the
            // top byte.
            for (size_t x = 0; x < sourceBytes / 4; ++x) {
                const uint32_t level = sourceRow[x];
                const uint32_t pixel = 0xFF000000u | level << 16 | level << 8 | level;
                std::memcpy(&widened[x * 4], &pixel, 4);
            }
            sourceRow = widened.data();
        }
        // Example: a source row of 12 bytes on a target row of 32 bytes is copied as 12, 12 and
        // then 8 bytes.
        for (size_t done = 0; done < targetBytes; done += sourceBytes)
            std::memcpy(targetRow + done, sourceRow, std::min(sourceBytes, targetBytes - done));
        // Rows of the source repeat from its top once its height is used up.
        if (++r == sourceHeight) r = 0;
    }
}

namespace {

// Coordinates beyond any surface's reach are refused before they are turned into fixed point.
constexpr float kMaxStretchCoordinate = float(kMaxSurfaceBytes);

// NaN, infinities and coordinates beyond the bound stop the stretch before they reach fixed point.
bool isUsableCoordinate(float value) {
    return std::isfinite(value) && std::fabs(value) <= kMaxStretchCoordinate;
}

} // namespace

// Scales the source rectangle onto a targetWidth × targetHeight area whose top-left is at
// (targetLeft, targetTop). Both surfaces need the same bytes per pixel, and each byte of a pixel
// is interpolated separately.
void stretchBilinear(int targetWidth, int targetHeight, float sourceLeft, float sourceTop, float sourceWidth,
                     float sourceHeight, float targetLeft, float targetTop, ISurface& source,
                     ISurface& target) {
    for (float value : {sourceLeft, sourceTop, sourceWidth, sourceHeight, targetLeft, targetTop})
        if (!isUsableCoordinate(value)) return;
    // Written as !(x > 0) so that a zero or negative size ends the call.
    if (!(sourceWidth > 0) || !(sourceHeight > 0) || targetWidth < 1 || targetHeight < 1) return;
    const int bytesPerPixel = source.getBytesPerPixel();
    if (target.getBytesPerPixel() != bytesPerPixel) return;

    if (float(targetWidth) / sourceWidth < 0.5f || float(targetHeight) / sourceHeight < 0.5f) {
        // Bilinear sampling skips source pixels below one half; halve in steps so that every pixel counts.
        auto halved = makeSurface();
        // Example: 400 source columns onto 90 is a ratio of 0.225, so the source is first
        // stretched to 200 columns; 200 onto 90 is still below one half, so it is halved again to
        // 100, and 100 onto 90 is sampled directly. Rounding up keeps each halving at or above one
        // half.
        const int halfWidth = int(std::ceil(sourceWidth * 0.5f)),
                  halfHeight = int(std::ceil(sourceHeight * 0.5f));
        // A nonzero result from create ends the call with nothing drawn.
        if (halved->create(halfWidth, halfHeight, source.getFormat(), kSurfaceFlagNone)) return;
        stretchBilinear(halfWidth, halfHeight, sourceLeft, sourceTop, sourceWidth, sourceHeight, 0, 0, source,
                        *halved);
        stretchBilinear(targetWidth, targetHeight, 0, 0, float(halfWidth), float(halfHeight), targetLeft,
                        targetTop, *halved, target);
        return;
    }

    target.lock();
    source.lock();
    const int sourceColumns = source.getWidth(), sourceRows = source.getHeight();
    const int targetColumns = target.getWidth(), targetRows = target.getHeight();
    // An empty source, or a missing first row, ends the call.
    if (sourceColumns < 1 || sourceRows < 1 || !source.getRow(0) || !target.getRow(0)) return;

    // 16.16 fixed point with 65535 as one, which keeps the last sample inside the source rectangle.
    const int64_t stepX = int64_t(double(sourceWidth) * 65535.0 / targetWidth);
    // Example for stepX: 100 source columns onto 200 give 100 × 65535 / 200 = 32767 per column;
    // column 199 reaches 6520633, source pixel 99, whose right neighbour is clamped to 99 as well.
    const int64_t stepY = int64_t(double(sourceHeight) * 65535.0 / targetHeight);
    const int64_t startX = int64_t(double(sourceLeft) * 65535.0);
    const int64_t startY = int64_t(double(sourceTop) * 65535.0);
    // Conversion to int drops the fractional part of the target position.
    const int firstColumn = int(targetLeft), firstRow = int(targetTop);
    // Only the part of the target rectangle that lies on the target is written.
    const int columnBegin = std::max(0, -firstColumn);
    // Example: firstColumn −5, targetWidth 20 and a target 10 wide give columns 5 to 14 of the
    // area, which land on target columns 0 to 9.
    const int columnEnd = int(std::min<int64_t>(targetWidth, int64_t(targetColumns) - firstColumn));
    const int rowBegin = std::max(0, -firstRow);
    const int rowEnd = int(std::min<int64_t>(targetHeight, int64_t(targetRows) - firstRow));
    // Neighbours past the edge repeat the edge pixel.
    auto clampIndex = [](int64_t value, int count) { return int(std::clamp<int64_t>(value, 0, count - 1)); };

    for (int row = rowBegin; row < rowEnd; ++row) {
        const int64_t y = startY + stepY * row;
        const int y0 = clampIndex(y >> 16, sourceRows), y1 = clampIndex((y >> 16) + 1, sourceRows);
        // Bits 8 to 15 of the position give the fraction between the two samples in 256ths.
        const int fy = int((y >> 8) & 0xFF);
        const uint8_t* row0 = source.getRow(y0);
        const uint8_t* row1 = source.getRow(y1);
        uint8_t* out = target.getRow(firstRow + row);
        if (!row0 || !row1 || !out) return;
        for (int column = columnBegin; column < columnEnd; ++column) {
            const int64_t x = startX + stepX * column;
            const int i = clampIndex(x >> 16, sourceColumns), j = clampIndex((x >> 16) + 1, sourceColumns);
            const int fx = int((x >> 8) & 0xFF);
            uint8_t* pixel = out + size_t(firstColumn + column) * bytesPerPixel;
            for (int b = 0; b < bytesPerPixel; ++b) {
                const int a0 = row0[size_t(i) * bytesPerPixel + b], a1 = row0[size_t(j) * bytesPerPixel + b];
                const int b0 = row1[size_t(i) * bytesPerPixel + b], b1 = row1[size_t(j) * bytesPerPixel + b];
                // Example: a0 = 100, a1 = 200 and fx = 128 give 100 + (100 × 128 >> 8) = 150; the
                // two rows are mixed by fy in the same way.
                const int top = a0 + (((a1 - a0) * fx) >> 8);
                const int bottom = b0 + (((b1 - b0) * fx) >> 8);
                pixel[b] = uint8_t(top + (((bottom - top) * fy) >> 8));
            }
        }
    }
}

} // namespace tolvane
