#include "graphics/layer_resample.h"

#include "graphics/surface.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#define TOLVANE_RESAMPLE_SSE2 1
#endif

namespace tolvane {
namespace {

// The transition value of one rule-image byte, the form every faster path must match.
uint8_t transitionValue(int m, int vague, int step) {
    const int64_t low = int64_t(step) - vague, high = int64_t(step) + vague;
    if (m <= low) return 255;
    if (m >= high) return 0;
    const float scale = 256.0f / (2.0f * float(vague));
    const float value = std::floor(float(high - m) * scale);
    return uint8_t(std::clamp(value, 0.0f, 255.0f));
}

// The float lanes below repeat transitionValue exactly while every integer in it is exact in a float.
constexpr int kLaneTransitionLimit = 1 << 20;

// Bilinear weights of one sample: the fractions of u and v in 256ths, each weight at least 1.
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

int64_t floorDivide(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

int64_t ceilDivide(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) == (b < 0)) ? q + 1 : q;
}

// Narrows [first, last) to the columns x at which lo <= (start + step * x) >> 16 <= hi.
void narrowColumns(int64_t start, int64_t step, int64_t lo, int64_t hi, int64_t& first, int64_t& last) {
    const int64_t low = lo * 65536 - start, high = hi * 65536 + 65535 - start; // low <= step * x <= high
    if (step == 0) {
        if (low > 0 || high < 0) last = first;
        return;
    }
    if (step > 0) {
        first = std::max(first, ceilDivide(low, step));
        last = std::min(last, floorDivide(high, step) + 1);
    } else {
        first = std::max(first, ceilDivide(high, step));
        last = std::min(last, floorDivide(low, step) + 1);
    }
    if (last < first) last = first;
}

// Everything one output row needs, looked up once per resample.
struct SResampleContext {
    const SAffineSampling& s;
    std::vector<const uint8_t*> sourceRows, maskRows;
    int bytesPerPixel = 0;
    int outputBytes = 0;
    bool masked = false;
    bool sourceAlpha = false;
    int maskBytes = 0;
    int maskOffset = 0;
    bool rowsComplete = true; // every readable row has pixels

    // One output pixel, checked on every side: the reference that the faster paths below repeat.
    void samplePixel(uint8_t* out, int64_t u, int64_t v) const {
        const int64_t pu = u >> 16, pv = v >> 16;
        if (pu < s.minU || pu > s.maxU || pv < s.minV || pv > s.maxV) return;
        const uint8_t* row0 = sourceRows[size_t(pv)];
        if (!row0) return;
        const uint8_t* p00 = row0 + size_t(pu) * bytesPerPixel;
        const uint8_t* m00 = nullptr;
        if (masked) {
            const uint8_t* maskRow = maskRows[size_t(pv)];
            if (!maskRow) return;
            m00 = maskRow + size_t(pu) * maskBytes + maskOffset;
        }
        const bool bilinear = s.smooth && pu + 1 <= s.maxU && pv + 1 <= s.maxV;
        if (!bilinear) {
            if (!masked) {
                std::memcpy(out, p00, size_t(bytesPerPixel));
            } else {
                std::memcpy(out, p00, 3);
                out[3] = uint8_t(((sourceAlpha ? p00[3] : 255u) * (uint32_t(*m00) + 1)) >> 8);
            }
            return;
        }
        const uint8_t* row1 = sourceRows[size_t(pv) + 1];
        if (!row1) return;
        const uint8_t* p10 = p00 + bytesPerPixel;
        const uint8_t* p01 = row1 + size_t(pu) * bytesPerPixel;
        const uint8_t* p11 = p01 + bytesPerPixel;
        const SWeights w = bilinearWeights(u, v);
        for (int b = 0; b < bytesPerPixel; ++b) out[b] = mix(w, p00[b], p10[b], p01[b], p11[b]);
        if (masked) {
            const uint8_t* maskRow1 = maskRows[size_t(pv) + 1];
            if (!maskRow1) return;
            const uint8_t* m01 = maskRow1 + size_t(pu) * maskBytes + maskOffset;
            const uint32_t maskValue = mix(w, m00[0], m00[maskBytes], m01[0], m01[maskBytes]);
            const uint32_t alphaValue = sourceAlpha ? out[3] : 255u;
            out[3] = uint8_t((alphaValue * (maskValue + 1)) >> 8);
        }
    }

    void samplePixels(uint8_t* out, int64_t u, int64_t v, int64_t first, int64_t last) const {
        u += s.uPerColumn * first;
        v += s.vPerColumn * first;
        out += size_t(first) * outputBytes;
        std::memset(out, 0, size_t(last - first) * outputBytes);
        for (int64_t x = first; x < last; ++x, u += s.uPerColumn, v += s.vPerColumn, out += outputBytes)
            samplePixel(out, u, v);
    }

    // The masked alpha of one interior bilinear sample whose colour bytes are already in out.
    void maskBilinear(uint8_t* out, int64_t pu, int64_t pv, const SWeights& w) const {
        const uint8_t* m00 = maskRows[size_t(pv)] + size_t(pu) * maskBytes + maskOffset;
        const uint8_t* m01 = maskRows[size_t(pv) + 1] + size_t(pu) * maskBytes + maskOffset;
        const uint32_t maskValue = mix(w, m00[0], m00[maskBytes], m01[0], m01[maskBytes]);
        const uint32_t alphaValue = sourceAlpha ? out[3] : 255u;
        out[3] = uint8_t((alphaValue * (maskValue + 1)) >> 8);
    }

    // Columns first..last of a 32-bit source whose four samples all lie inside the readable pixels.
    void bilinearInterior(uint8_t* out, int64_t u, int64_t v, int64_t first, int64_t last) const;
    // Columns first..last whose nearest pixel lies inside the readable pixels, for a map that steps one
    // source pixel to the right per column.
    void copyInterior(uint8_t* out, int64_t u, int64_t v, int64_t first, int64_t last) const;
};

void SResampleContext::bilinearInterior(uint8_t* out, int64_t u, int64_t v, int64_t first,
                                        int64_t last) const {
    const int64_t du = s.uPerColumn, dv = s.vPerColumn;
    u += du * first;
    v += dv * first;
    out += size_t(first) * 4;
    int64_t x = first;
#if TOLVANE_RESAMPLE_SSE2
    // Four pixels per step. A byte in the high half of a 16-bit lane is the byte times 256, so the high
    // half of its product with a weight (at most 256) is byte times weight shifted right by 8, exactly the
    // scalar term; the sum of four terms stays below 32768 and the pack saturates it at 255 like mix.
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi32(1);
    const __m128i lowByte = _mm_set1_epi32(255);
    const __m128i all255 = _mm_set1_epi32(255), all256 = _mm_set1_epi32(256);
    // Only the low 32 bits of u and v carry the fractions, so the lanes may wrap.
    const __m128i uStep = _mm_set1_epi32(int32_t(uint32_t(uint64_t(du) * 4)));
    const __m128i vStep = _mm_set1_epi32(int32_t(uint32_t(uint64_t(dv) * 4)));
    __m128i uLanes =
        _mm_add_epi32(_mm_set1_epi32(int32_t(uint32_t(uint64_t(u)))),
                      _mm_setr_epi32(0, int32_t(uint32_t(uint64_t(du))), int32_t(uint32_t(uint64_t(du) * 2)),
                                     int32_t(uint32_t(uint64_t(du) * 3))));
    __m128i vLanes =
        _mm_add_epi32(_mm_set1_epi32(int32_t(uint32_t(uint64_t(v)))),
                      _mm_setr_epi32(0, int32_t(uint32_t(uint64_t(dv))), int32_t(uint32_t(uint64_t(dv) * 2)),
                                     int32_t(uint32_t(uint64_t(dv) * 3))));
    for (; x + 4 <= last; x += 4, out += 16) {
        const __m128i fx = _mm_and_si128(_mm_srli_epi32(uLanes, 8), lowByte);
        const __m128i fy = _mm_and_si128(_mm_srli_epi32(vLanes, 8), lowByte);
        uLanes = _mm_add_epi32(uLanes, uStep);
        vLanes = _mm_add_epi32(vLanes, vStep);
        // Every product is below 65536, so the low 16 bits of the 16-bit multiply are the whole product.
        const __m128i top = _mm_sub_epi32(all256, fy), bottom = _mm_add_epi32(fy, one);
        const __m128i left = _mm_sub_epi32(all255, fx);
        const __m128i w00 = _mm_add_epi32(_mm_srli_epi32(_mm_mullo_epi16(top, left), 8), one);
        const __m128i w10 = _mm_add_epi32(_mm_srli_epi32(_mm_mullo_epi16(top, fx), 8), one);
        const __m128i w01 = _mm_add_epi32(_mm_srli_epi32(_mm_mullo_epi16(bottom, left), 8), one);
        const __m128i w11 = _mm_add_epi32(_mm_srli_epi32(_mm_mullo_epi16(bottom, fx), 8), one);
        // 16-bit lanes: the upper row's weights of the four pixels, then the lower row's.
        const __m128i upper = _mm_packs_epi32(w00, w10), lower = _mm_packs_epi32(w01, w11);
        __m128i sums[4];
        int64_t pu[4], pv[4];
        for (int i = 0; i < 4; ++i) {
            pu[i] = u >> 16;
            pv[i] = v >> 16;
            u += du;
            v += dv;
        }
#define TOLVANE_RESAMPLE_PIXEL(i)                                                                            \
    {                                                                                                        \
        const uint8_t* p0 = sourceRows[size_t(pv[i])] + size_t(pu[i]) * 4;                                   \
        const uint8_t* p1 = sourceRows[size_t(pv[i]) + 1] + size_t(pu[i]) * 4;                               \
        const __m128i a = _mm_unpacklo_epi8(zero, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p0)));    \
        const __m128i b = _mm_unpacklo_epi8(zero, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p1)));    \
        const __m128i wa = _mm_shufflehi_epi16(_mm_shufflelo_epi16(upper, i * 0x55), i * 0x55);              \
        const __m128i wb = _mm_shufflehi_epi16(_mm_shufflelo_epi16(lower, i * 0x55), i * 0x55);              \
        const __m128i t = _mm_add_epi16(_mm_mulhi_epu16(a, wa), _mm_mulhi_epu16(b, wb));                     \
        sums[i] = _mm_add_epi16(t, _mm_srli_si128(t, 8));                                                    \
    }
        TOLVANE_RESAMPLE_PIXEL(0)
        TOLVANE_RESAMPLE_PIXEL(1)
        TOLVANE_RESAMPLE_PIXEL(2)
        TOLVANE_RESAMPLE_PIXEL(3)
#undef TOLVANE_RESAMPLE_PIXEL
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(out),
            _mm_packus_epi16(_mm_unpacklo_epi64(sums[0], sums[1]), _mm_unpacklo_epi64(sums[2], sums[3])));
        if (masked) {
            alignas(16) uint32_t weights[4][4];
            _mm_store_si128(reinterpret_cast<__m128i*>(weights[0]), w00);
            _mm_store_si128(reinterpret_cast<__m128i*>(weights[1]), w10);
            _mm_store_si128(reinterpret_cast<__m128i*>(weights[2]), w01);
            _mm_store_si128(reinterpret_cast<__m128i*>(weights[3]), w11);
            for (int i = 0; i < 4; ++i) {
                const SWeights w{weights[0][i], weights[1][i], weights[2][i], weights[3][i]};
                maskBilinear(out + i * 4, pu[i], pv[i], w);
            }
        }
    }
#endif
    for (; x < last; ++x, u += du, v += dv, out += 4) {
        const int64_t pu = u >> 16, pv = v >> 16;
        const uint8_t* p00 = sourceRows[size_t(pv)] + size_t(pu) * 4;
        const uint8_t* p01 = sourceRows[size_t(pv) + 1] + size_t(pu) * 4;
        const SWeights w = bilinearWeights(u, v);
        for (int b = 0; b < 4; ++b) out[b] = mix(w, p00[b], p00[4 + b], p01[b], p01[4 + b]);
        if (masked) maskBilinear(out, pu, pv, w);
    }
}

void SResampleContext::copyInterior(uint8_t* out, int64_t u, int64_t v, int64_t first, int64_t last) const {
    const int64_t pu = (u >> 16) + first, pv = v >> 16;
    const int64_t count = last - first;
    out += size_t(first) * outputBytes;
    const uint8_t* in = sourceRows[size_t(pv)] + size_t(pu) * bytesPerPixel;
    if (!masked) {
        std::memcpy(out, in, size_t(count) * bytesPerPixel);
        return;
    }
    const uint8_t* m = maskRows[size_t(pv)] + size_t(pu) * maskBytes + maskOffset;
    int64_t x = 0;
#if TOLVANE_RESAMPLE_SSE2
    // Alpha times (mask + 1) is below 65536: the 16-bit multiply holds it whole.
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    const __m128i one = _mm_set1_epi32(1);
    const __m128i opaque = _mm_set1_epi32(255);
    for (; x + 4 <= count; x += 4) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x * 4));
        __m128i maskLanes;
        if (maskBytes == 4) {
            maskLanes = _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m - 3 + x * 4)), 24);
        } else {
            int32_t bytes;
            std::memcpy(&bytes, m + x, 4);
            const __m128i zero = _mm_setzero_si128();
            maskLanes = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero), zero);
        }
        const __m128i alpha = sourceAlpha ? _mm_srli_epi32(pixels, 24) : opaque;
        const __m128i weighted = _mm_srli_epi32(_mm_mullo_epi16(alpha, _mm_add_epi32(maskLanes, one)), 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4),
                         _mm_or_si128(_mm_and_si128(pixels, colour), _mm_slli_epi32(weighted, 24)));
    }
#endif
    for (; x < count; ++x) {
        std::memcpy(out + x * 4, in + x * 4, 3);
        out[x * 4 + 3] =
            uint8_t(((sourceAlpha ? in[x * 4 + 3] : 255u) * (uint32_t(m[x * maskBytes]) + 1)) >> 8);
    }
}

} // namespace

void transitionMaskRow(const uint8_t* in, uint8_t* out, int count, int outStride, int vague, int step) {
    int x = 0;
#if TOLVANE_RESAMPLE_SSE2
    // For vague > 0 the three cases of transitionValue are one clamp of the ramp: at or below step - vague
    // the ramp is at least 256 and at or above step + vague at most 0.
    if (vague > 0 && vague <= kLaneTransitionLimit && step >= -kLaneTransitionLimit &&
        step <= kLaneTransitionLimit) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i high = _mm_set1_epi32(step + vague);
        const __m128 scale = _mm_set1_ps(256.0f / (2.0f * float(vague)));
        const __m128 top = _mm_set1_ps(255.0f);
        auto ramp = [&](__m128i m) {
            const __m128 value = _mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(high, m)), scale);
            // Truncation is the floor here: below zero the pack saturates to 0 anyway.
            return _mm_cvttps_epi32(_mm_min_ps(value, top));
        };
        for (; x + 16 <= count; x += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
            const __m128i lo = _mm_unpacklo_epi8(bytes, zero), hi = _mm_unpackhi_epi8(bytes, zero);
            const __m128i values = _mm_packus_epi16(
                _mm_packs_epi32(ramp(_mm_unpacklo_epi16(lo, zero)), ramp(_mm_unpackhi_epi16(lo, zero))),
                _mm_packs_epi32(ramp(_mm_unpacklo_epi16(hi, zero)), ramp(_mm_unpackhi_epi16(hi, zero))));
            if (outStride == 1) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), values);
            } else {
                alignas(16) uint8_t stored[16];
                _mm_store_si128(reinterpret_cast<__m128i*>(stored), values);
                for (int i = 0; i < 16; ++i) out[size_t(x + i) * outStride] = stored[i];
            }
        }
    }
#endif
    if (x >= count) return;
    // The value depends on the byte alone: one table instead of the ramp per pixel.
    uint8_t table[256];
    for (int m = 0; m < 256; ++m) table[m] = transitionValue(m, vague, step);
    for (; x < count; ++x) out[size_t(x) * outStride] = table[in[x]];
}

void resampleAffine(const SAffineSampling& sampling, ISurface& source, ISurface* mask, ISurface& output) {
    SResampleContext c{sampling, {}, {}};
    const SAffineSampling& s = sampling;
    c.bytesPerPixel = source.getBytesPerPixel();
    c.outputBytes = output.getBytesPerPixel();
    c.masked = mask != nullptr;
    c.sourceAlpha = source.getFormat() == kSurfaceFormatAlpha;
    c.maskBytes = c.masked ? mask->getBytesPerPixel() : 0;
    c.maskOffset = c.maskBytes == 4 ? 3 : 0;
    const size_t rowCount = size_t(std::max(s.maxV + 1, 0));
    c.sourceRows.assign(rowCount, nullptr);
    c.maskRows.assign(rowCount, nullptr);
    for (int v = std::max(s.minV, 0); v <= s.maxV; ++v) {
        c.sourceRows[size_t(v)] = source.getRow(v);
        if (c.masked) c.maskRows[size_t(v)] = mask->getRow(v);
        if (!c.sourceRows[size_t(v)] || (c.masked && !c.maskRows[size_t(v)])) c.rowsComplete = false;
    }
    // The fast paths need every readable pixel present and a source of whole 32-bit pixels.
    const bool fast = c.rowsComplete && s.minV >= 0 && s.minU >= 0 && s.maxU < source.getWidth() &&
                      (!c.masked || s.maxU < mask->getWidth()) && c.outputBytes == c.bytesPerPixel &&
                      (c.bytesPerPixel == 4 || (!c.masked && !s.smooth));
    // Nearest-pixel rows that step one source pixel per column are plain runs of the source.
    const bool runs = !s.smooth && s.uPerColumn == 65536 && s.vPerColumn == 0;

    const int width = output.getWidth(), height = output.getHeight();
    for (int y = 0; y < height; ++y) {
        uint8_t* out = output.getRow(y);
        if (!out) return;
        const int64_t u = s.u0 + s.uPerRow * y, v = s.v0 + s.vPerRow * y;
        int64_t first = 0, last = width;
        if (fast && (s.smooth || runs)) {
            // The columns whose samples (both pixels of each pair when smooth) are all readable.
            const int reach = s.smooth ? 1 : 0;
            narrowColumns(u, s.uPerColumn, s.minU, int64_t(s.maxU) - reach, first, last);
            narrowColumns(v, s.vPerColumn, s.minV, int64_t(s.maxV) - reach, first, last);
        } else {
            first = last = width;
        }
        if (first >= last) {
            c.samplePixels(out, u, v, 0, width);
            continue;
        }
        c.samplePixels(out, u, v, 0, first);
        if (s.smooth)
            c.bilinearInterior(out, u, v, first, last);
        else
            c.copyInterior(out, u, v, first, last);
        c.samplePixels(out, u, v, last, width);
    }
}

} // namespace tolvane
