#include "graphics/layer_resample.h"

#include "graphics/surface.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "graphics/blend.h"
#include "graphics/blend_lanes.h"

#if defined(__SSE2__)
#include <immintrin.h>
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

// transitionValue of every rule byte, for the paths that look each byte up.
void fillTransitionTable(uint8_t (&table)[256], int vague, int step) {
    for (int m = 0; m < 256; ++m) table[m] = transitionValue(m, vague, step);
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

#if TOLVANE_RESAMPLE_SSE2

// Eight unmasked bilinear pixels per step for processors with AVX2 (checked at run time): the four-pixel
// step below with pixels i and i + 4 side by side in the two halves of each register, which the in-half
// packs and shuffles keep in order. The source rows lie stride bytes apart from base (row minV), and u and
// v are below 2^31 inside the source, so the lanes hold whole positions and the byte offsets of the
// samples come out of the lanes too. Returns how many pixels it wrote, a multiple of eight.
__attribute__((target("avx2"))) int64_t bilinearRowAvx2(const uint8_t* base, int stride, int minV,
                                                        uint8_t* out, int64_t u, int64_t v, int64_t du,
                                                        int64_t dv, int64_t count) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i lowByte = _mm256_set1_epi32(255);
    const __m256i all256 = _mm256_set1_epi32(256);
    alignas(32) int32_t startU[8], startV[8];
    for (int i = 0; i < 8; ++i) {
        startU[i] = int32_t(uint32_t(uint64_t(u) + uint64_t(du) * uint64_t(i)));
        startV[i] = int32_t(uint32_t(uint64_t(v) + uint64_t(dv) * uint64_t(i)));
    }
    __m256i uLanes = _mm256_load_si256(reinterpret_cast<const __m256i*>(startU));
    __m256i vLanes = _mm256_load_si256(reinterpret_cast<const __m256i*>(startV));
    const __m256i uStep = _mm256_set1_epi32(int32_t(uint32_t(uint64_t(du) * 8)));
    const __m256i vStep = _mm256_set1_epi32(int32_t(uint32_t(uint64_t(dv) * 8)));
    const __m256i rowBytes = _mm256_set1_epi32(stride);
    const __m256i firstRow = _mm256_set1_epi32(minV);
    int64_t done = 0;
    for (; done + 8 <= count; done += 8, out += 32) {
        const __m256i fx = _mm256_and_si256(_mm256_srli_epi32(uLanes, 8), lowByte);
        const __m256i fy = _mm256_and_si256(_mm256_srli_epi32(vLanes, 8), lowByte);
        const __m256i top = _mm256_sub_epi32(all256, fy), bottom = _mm256_add_epi32(fy, one);
        const __m256i left = _mm256_sub_epi32(lowByte, fx);
        const __m256i w00 = _mm256_add_epi32(_mm256_srli_epi32(_mm256_mullo_epi16(top, left), 8), one);
        const __m256i w10 = _mm256_add_epi32(_mm256_srli_epi32(_mm256_mullo_epi16(top, fx), 8), one);
        const __m256i w01 = _mm256_add_epi32(_mm256_srli_epi32(_mm256_mullo_epi16(bottom, left), 8), one);
        const __m256i w11 = _mm256_add_epi32(_mm256_srli_epi32(_mm256_mullo_epi16(bottom, fx), 8), one);
        const __m256i upper = _mm256_packs_epi32(w00, w10), lower = _mm256_packs_epi32(w01, w11);
        alignas(32) int32_t offsets[8];
        _mm256_store_si256(
            reinterpret_cast<__m256i*>(offsets),
            _mm256_add_epi32(
                _mm256_mullo_epi32(_mm256_sub_epi32(_mm256_srli_epi32(vLanes, 16), firstRow), rowBytes),
                _mm256_slli_epi32(_mm256_srli_epi32(uLanes, 16), 2)));
        uLanes = _mm256_add_epi32(uLanes, uStep);
        vLanes = _mm256_add_epi32(vLanes, vStep);
        const uint8_t* p0[8];
        const uint8_t* p1[8];
        for (int i = 0; i < 8; ++i) {
            p0[i] = base + offsets[i];
            p1[i] = p0[i] + stride;
        }
        // Each pixel's upper-row weight over its four left bytes and the next over the four right ones.
#define SPREAD(i)                                                                                            \
    2 * i, 2 * i + 1, 2 * i, 2 * i + 1, 2 * i, 2 * i + 1, 2 * i, 2 * i + 1, 2 * i + 8, 2 * i + 9, 2 * i + 8, \
        2 * i + 9, 2 * i + 8, 2 * i + 9, 2 * i + 8, 2 * i + 9
        // terms: the left pixel's four terms, then the right pixel's, of pixel i and of pixel i + 4.
        __m256i terms[4];
#define TOLVANE_RESAMPLE_PAIR(i)                                                                             \
    {                                                                                                        \
        const __m256i a = _mm256_unpacklo_epi8(                                                              \
            zero, _mm256_inserti128_si256(                                                                   \
                      _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p0[i]))),      \
                      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p0[i + 4])), 1));                     \
        const __m256i b = _mm256_unpacklo_epi8(                                                              \
            zero, _mm256_inserti128_si256(                                                                   \
                      _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p1[i]))),      \
                      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p1[i + 4])), 1));                     \
        const __m256i spread = _mm256_setr_epi8(SPREAD(i), SPREAD(i));                                       \
        const __m256i wa = _mm256_shuffle_epi8(upper, spread), wb = _mm256_shuffle_epi8(lower, spread);      \
        terms[i] = _mm256_add_epi16(_mm256_mulhi_epu16(a, wa), _mm256_mulhi_epu16(b, wb));                   \
    }
        TOLVANE_RESAMPLE_PAIR(0)
        TOLVANE_RESAMPLE_PAIR(1)
        TOLVANE_RESAMPLE_PAIR(2)
        TOLVANE_RESAMPLE_PAIR(3)
#undef TOLVANE_RESAMPLE_PAIR
#undef SPREAD
        const __m256i sums01 = _mm256_add_epi16(_mm256_unpacklo_epi64(terms[0], terms[1]),
                                                _mm256_unpackhi_epi64(terms[0], terms[1]));
        const __m256i sums23 = _mm256_add_epi16(_mm256_unpacklo_epi64(terms[2], terms[3]),
                                                _mm256_unpackhi_epi64(terms[2], terms[3]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_packus_epi16(sums01, sums23));
    }
    return done;
}

// The same for a map without turn or shear: one pair of source rows and one vertical fraction per output
// row, and per column the byte offset of the left sample and its fraction from tables made once.
__attribute__((target("avx2"))) void scaledRowAvx2(const uint8_t* row0, const uint8_t* row1,
                                                   const int32_t* offsets, const int32_t* fractions,
                                                   uint32_t fy, uint8_t* out, int64_t count) {
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i all255 = _mm256_set1_epi32(255);
    const __m256i top = _mm256_set1_epi32(int32_t(256 - fy)), bottom = _mm256_set1_epi32(int32_t(fy + 1));
    const __m256i zero = _mm256_setzero_si256();
    for (int64_t done = 0; done + 8 <= count; done += 8, out += 32) {
        const __m256i fx = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(fractions + done));
        const __m256i left = _mm256_sub_epi32(all255, fx);
        const __m256i w00 = _mm256_add_epi32(_mm256_srli_epi32(_mm256_mullo_epi16(top, left), 8), one);
        const __m256i w10 = _mm256_add_epi32(_mm256_srli_epi32(_mm256_mullo_epi16(top, fx), 8), one);
        const __m256i w01 = _mm256_add_epi32(_mm256_srli_epi32(_mm256_mullo_epi16(bottom, left), 8), one);
        const __m256i w11 = _mm256_add_epi32(_mm256_srli_epi32(_mm256_mullo_epi16(bottom, fx), 8), one);
        const __m256i upper = _mm256_packs_epi32(w00, w10), lower = _mm256_packs_epi32(w01, w11);
        const int32_t* offset = offsets + done;
#define SPREAD(i)                                                                                            \
    2 * i, 2 * i + 1, 2 * i, 2 * i + 1, 2 * i, 2 * i + 1, 2 * i, 2 * i + 1, 2 * i + 8, 2 * i + 9, 2 * i + 8, \
        2 * i + 9, 2 * i + 8, 2 * i + 9, 2 * i + 8, 2 * i + 9
#define LOAD_PAIRS(row, i)                                                                                   \
    _mm256_unpacklo_epi8(                                                                                    \
        zero,                                                                                                \
        _mm256_inserti128_si256(                                                                             \
            _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + offset[i]))),      \
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + offset[i + 4])), 1))
        __m256i terms[4];
        for (int i = 0; i < 4; ++i) {
            const __m256i a = LOAD_PAIRS(row0, i), b = LOAD_PAIRS(row1, i);
            const __m256i spread = _mm256_setr_epi8(SPREAD(i), SPREAD(i));
            const __m256i wa = _mm256_shuffle_epi8(upper, spread), wb = _mm256_shuffle_epi8(lower, spread);
            terms[i] = _mm256_add_epi16(_mm256_mulhi_epu16(a, wa), _mm256_mulhi_epu16(b, wb));
        }
#undef LOAD_PAIRS
#undef SPREAD
        const __m256i sums01 = _mm256_add_epi16(_mm256_unpacklo_epi64(terms[0], terms[1]),
                                                _mm256_unpackhi_epi64(terms[0], terms[1]));
        const __m256i sums23 = _mm256_add_epi16(_mm256_unpacklo_epi64(terms[2], terms[3]),
                                                _mm256_unpackhi_epi64(terms[2], terms[3]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_packus_epi16(sums01, sums23));
    }
}

// Eight scaled pixels per group whose left samples lie within eight source pixels of the group's first
// (sixteen when wide): the samples are picked out of whole-register loads of the row by lane permutes
// instead of loaded one pair at a time, and the weights are made in the 16-bit lanes they multiply, from
// fractions laid out per group as the unpacked halves want them (pixels 0, 1, 4, 5, then 2, 3, 6, 7, each
// four times). The unpacked halves packed together come out in pixel order again.

// Pixels 0, 1, 4, 5 (half 0) or 2, 3, 6, 7 of eight as bytes times 256 in 16-bit lanes.
__attribute__((target("avx2"), always_inline)) inline __m256i widenHalf(int half, __m256i lanes) {
    const __m256i zero = _mm256_setzero_si256();
    return half == 0 ? _mm256_unpacklo_epi8(zero, lanes) : _mm256_unpackhi_epi8(zero, lanes);
}

// The eight output pixels of one group from their upper-left (l0), upper-right, lower-left and lower-right
// samples.
__attribute__((target("avx2"), always_inline)) inline __m256i scaledGroup(__m256i l0, __m256i r0, __m256i l1,
                                                                          __m256i r1,
                                                                          const uint16_t* fractions,
                                                                          __m256i top, __m256i bottom) {
    const __m256i one = _mm256_set1_epi16(1);
    const __m256i all255 = _mm256_set1_epi16(255);
    __m256i sums[2];
    for (int half = 0; half < 2; ++half) {
        const __m256i fx = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(fractions + half * 16));
        const __m256i left = _mm256_sub_epi16(all255, fx);
        // Every product is below 65536, so the low 16 bits hold it whole and the shift is unsigned.
        const __m256i w00 = _mm256_add_epi16(_mm256_srli_epi16(_mm256_mullo_epi16(top, left), 8), one);
        const __m256i w10 = _mm256_add_epi16(_mm256_srli_epi16(_mm256_mullo_epi16(top, fx), 8), one);
        const __m256i w01 = _mm256_add_epi16(_mm256_srli_epi16(_mm256_mullo_epi16(bottom, left), 8), one);
        const __m256i w11 = _mm256_add_epi16(_mm256_srli_epi16(_mm256_mullo_epi16(bottom, fx), 8), one);
        sums[half] = _mm256_add_epi16(_mm256_add_epi16(_mm256_mulhi_epu16(widenHalf(half, l0), w00),
                                                       _mm256_mulhi_epu16(widenHalf(half, r0), w10)),
                                      _mm256_add_epi16(_mm256_mulhi_epu16(widenHalf(half, l1), w01),
                                                       _mm256_mulhi_epu16(widenHalf(half, r1), w11)));
    }
    return _mm256_packus_epi16(sums[0], sums[1]);
}

// The pixels at lanes index of the row from p on, from p + 32 on where far is set when kWide.
template <bool kWide>
__attribute__((target("avx2"), always_inline)) inline __m256i pickSamples(const uint8_t* p, __m256i index,
                                                                          __m256i far) {
    const __m256i lanes =
        _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), index);
    if (!kWide) return lanes;
    const __m256i next =
        _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)), index);
    return _mm256_blendv_epi8(lanes, next, far);
}

template <bool kWide>
__attribute__((target("avx2"))) void
scaledGroupsAvx2(const uint8_t* row0, const uint8_t* row1, const int32_t* bases, const int32_t* indices,
                 const uint16_t* fractions, uint32_t fy, uint8_t* out, int64_t groups) {
    const __m256i seven = _mm256_set1_epi32(7);
    const __m256i top = _mm256_set1_epi16(int16_t(256 - fy)), bottom = _mm256_set1_epi16(int16_t(fy + 1));
    for (int64_t g = 0; g < groups; ++g, out += 32) {
        const __m256i index = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(indices + g * 8));
        const __m256i far = _mm256_cmpgt_epi32(index, seven);
        const uint8_t* p0 = row0 + bases[g];
        const uint8_t* p1 = row1 + bases[g];
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(out),
            scaledGroup(pickSamples<kWide>(p0, index, far), pickSamples<kWide>(p0 + 4, index, far),
                        pickSamples<kWide>(p1, index, far), pickSamples<kWide>(p1 + 4, index, far),
                        fractions + g * 32, top, bottom));
    }
}

// The pixels at lanes index (up to 15) of the row from p on, in one two-register permute.
__attribute__((target("avx2,avx512f,avx512vl"), always_inline)) inline __m256i pickWide(const uint8_t* p,
                                                                                        __m256i index) {
    return _mm256_permutex2var_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), index,
                                     _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)));
}

// The wide groups where the processor can permute lanes of two registers in one step.
__attribute__((target("avx2,avx512f,avx512vl"))) void
scaledGroupsWideAvx512(const uint8_t* row0, const uint8_t* row1, const int32_t* bases, const int32_t* indices,
                       const uint16_t* fractions, uint32_t fy, uint8_t* out, int64_t groups) {
    const __m256i top = _mm256_set1_epi16(int16_t(256 - fy)), bottom = _mm256_set1_epi16(int16_t(fy + 1));
    for (int64_t g = 0; g < groups; ++g, out += 32) {
        const __m256i index = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(indices + g * 8));
        const uint8_t* p0 = row0 + bases[g];
        const uint8_t* p1 = row1 + bases[g];
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                            scaledGroup(pickWide(p0, index), pickWide(p0 + 4, index), pickWide(p1, index),
                                        pickWide(p1 + 4, index), fractions + g * 32, top, bottom));
    }
}

#endif

// Whether the lanes below give transitionValue exactly: a hard edge at any step, or a ramp whose integers
// are all exact in a float.
bool ruleFitsLanes(int vague, int step) {
    return vague == 0 || (vague > 0 && vague <= kLaneTransitionLimit && step >= -kLaneTransitionLimit &&
                          step <= kLaneTransitionLimit);
}

#if TOLVANE_RESAMPLE_SSE2

// transitionValue of four rule bytes in 32-bit lanes. For vague > 0 its three cases are one clamp of the
// ramp: at or below step - vague the ramp is at least 256 and at or above step + vague at most 0.
__m128i ruleValuesSse2(__m128i m, int vague, int step) {
    if (vague == 0) return _mm_andnot_si128(_mm_cmpgt_epi32(m, _mm_set1_epi32(step)), _mm_set1_epi32(255));
    const __m128 value = _mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(_mm_set1_epi32(step + vague), m)),
                                    _mm_set1_ps(256.0f / (2.0f * float(vague))));
    // Truncation is the floor for what is not negative; what is negative becomes 0.
    const __m128i whole = _mm_cvttps_epi32(_mm_min_ps(value, _mm_set1_ps(255.0f)));
    return _mm_andnot_si128(_mm_srai_epi32(whole, 31), whole);
}

__attribute__((target("avx2"))) __m256i ruleValuesAvx2(__m256i m, int vague, int step) {
    if (vague == 0)
        return _mm256_andnot_si256(_mm256_cmpgt_epi32(m, _mm256_set1_epi32(step)), _mm256_set1_epi32(255));
    const __m256 value =
        _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(_mm256_set1_epi32(step + vague), m)),
                      _mm256_set1_ps(256.0f / (2.0f * float(vague))));
    return _mm256_max_epi32(_mm256_cvttps_epi32(_mm256_min_ps(value, _mm256_set1_ps(255.0f))),
                            _mm256_setzero_si256());
}

// A run of whole source pixels under a one-byte mask (a rule when rule is set), eight per step: the colour
// bytes copied, the alpha (255 without one) times the mask value plus one, shifted right by 8. Returns how
// many pixels it wrote.
__attribute__((target("avx2"))) int64_t maskedRunAvx2(uint8_t* out, const uint8_t* in, const uint8_t* m,
                                                      int64_t count, bool sourceAlpha, bool rule, int vague,
                                                      int step) {
    const __m256i colour = _mm256_set1_epi32(0x00FFFFFF);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i opaque = _mm256_set1_epi32(255);
    int64_t x = 0;
    for (; x + 8 <= count; x += 8) {
        const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x * 4));
        __m256i maskLanes = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(m + x)));
        if (rule) maskLanes = ruleValuesAvx2(maskLanes, vague, step);
        const __m256i alpha = sourceAlpha ? _mm256_srli_epi32(pixels, 24) : opaque;
        const __m256i weighted =
            _mm256_srli_epi32(_mm256_mullo_epi16(alpha, _mm256_add_epi32(maskLanes, one)), 8);
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(out + x * 4),
            _mm256_or_si256(_mm256_and_si256(pixels, colour), _mm256_slli_epi32(weighted, 24)));
    }
    return x;
}

// One row of blendRuleMaskedToOpaque, eight pixels per step: the masked source pixel as maskedRunAvx2
// makes it, then the normal blend row's step. Returns how many pixels it drew.
// With ValuesGiven, rule holds the transition values themselves.
template <bool ValuesGiven>
__attribute__((target("avx2"))) int ruleMaskedRowAvx2(uint8_t* target, const uint8_t* source,
                                                      const uint8_t* rule, int width, bool sourceAlpha,
                                                      int vague, int step, uint32_t opacity) {
    const SNormalLanes k(opacity);
    // ruleValuesAvx2's constants, made once: the same float scale, so the same values.
    __m256i one = _mm256_set1_epi32(1), opaque = _mm256_set1_epi32(255), stepLanes = _mm256_set1_epi32(step);
    __m256i high = _mm256_set1_epi32(step + vague);
    __m256 scale = _mm256_set1_ps(vague > 0 ? 256.0f / (2.0f * float(vague)) : 0.0f),
           most = _mm256_set1_ps(255.0f);
    __asm__("" : "+x"(one), "+x"(opaque), "+x"(stepLanes), "+x"(high), "+x"(scale), "+x"(most));
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + size_t(x) * 4));
        const __m256i m = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(rule + x)));
        __m256i ruleLanes;
        if (ValuesGiven) {
            ruleLanes = m;
        } else if (vague == 0) {
            ruleLanes = _mm256_andnot_si256(_mm256_cmpgt_epi32(m, stepLanes), opaque);
        } else {
            const __m256 value = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(high, m)), scale);
            ruleLanes =
                _mm256_max_epi32(_mm256_cvttps_epi32(_mm256_min_ps(value, most)), _mm256_setzero_si256());
        }
        const __m256i alpha = sourceAlpha ? _mm256_srli_epi32(pixels, 24) : opaque;
        // The masked copy's fourth byte, then the blend's weight: opacity times that, divided by 255.
        __m256i weights = _mm256_srli_epi32(_mm256_mullo_epi16(alpha, _mm256_add_epi32(ruleLanes, one)), 8);
        if (opacity != 255)
            weights =
                _mm256_mulhi_epu16(_mm256_add_epi32(_mm256_mullo_epi16(weights, k.opacity), k.half), k.by257);
        if (_mm256_testz_si256(weights, weights)) continue;
        __m256i* out = reinterpret_cast<__m256i*>(target + size_t(x) * 4);
        _mm256_storeu_si256(out, normalOverOpaqueWeighted(k, pixels, weights, _mm256_loadu_si256(out)));
    }
    return x;
}

// Whether the processor looks up 128-entry byte tables in one instruction (AVX-512 VBMI).
bool hasByteTableLookup() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw");
    }();
    return has;
}

// out[i] = table[in[i]], 64 bytes per step: two 128-entry lookups and the top bit of each byte to choose.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void
lookUpBytes(const uint8_t* table, const uint8_t* in, uint8_t* out, int count) {
    const __m512i t0 = _mm512_loadu_si512(table), t1 = _mm512_loadu_si512(table + 64);
    const __m512i t2 = _mm512_loadu_si512(table + 128), t3 = _mm512_loadu_si512(table + 192);
    int x = 0;
    for (; x + 64 <= count; x += 64) {
        const __m512i index = _mm512_loadu_si512(in + x);
        const __m512i low = _mm512_permutex2var_epi8(t0, index, t1);
        const __m512i high = _mm512_permutex2var_epi8(t2, index, t3);
        _mm512_storeu_si512(out + x, _mm512_mask_blend_epi8(_mm512_movepi8_mask(index), low, high));
    }
    for (; x < count; ++x) out[x] = table[in[x]];
}

#endif

// Everything one output row needs, looked up once per resample.
struct SResampleContext {
    explicit SResampleContext(const SAffineSampling& sampling) : s(sampling) {}

    const SAffineSampling& s;
    std::vector<const uint8_t*> sourceRows, maskRows;
    int bytesPerPixel = 0;
    int outputBytes = 0;
    bool masked = false;
    bool sourceAlpha = false;
    int maskBytes = 0;
    int maskOffset = 0;
    bool opaqueToAlpha = false; // a source without alpha into an output with alpha: sampled pixels are opaque
    bool rowsComplete = true;   // every readable row has pixels
    int vectorLevel = 0;        // as getBlendVectorLevel
    int rowStride = 0;          // the bytes between readable source rows when they are evenly spaced
    // For a map without turn or shear: per output column, the byte offset of the left sample in its row
    // and the horizontal fraction, the same on every row.
    std::vector<int32_t> columnOffsets, columnFractions;
    // The same as groups of eight columns from scaledFirst for scaledGroupsAvx2: each group's first left
    // sample as a byte offset, the lane of each column's left sample from it, and the fractions laid out.
    int64_t scaledFirst = 0;
    std::vector<int32_t> groupBases, groupIndices;
    std::vector<uint16_t> groupFractions;
    bool groupsWide = false;
    bool wideAvx512 = false; // the processor permutes lanes of two registers at once
    // Under a rule: the transition value of each rule byte, and whether the vector lanes can compute it.
    bool rule = false;
    uint8_t ruleTable[256] = {};
    bool ruleLanes = false;

    // The mask value of one mask byte.
    uint32_t maskAt(const uint8_t* m) const { return rule ? ruleTable[*m] : *m; }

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
                if (opaqueToAlpha) out[3] = 255;
            } else {
                std::memcpy(out, p00, 3);
                out[3] = uint8_t(((sourceAlpha ? p00[3] : 255u) * (maskAt(m00) + 1)) >> 8);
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
        if (opaqueToAlpha) out[3] = 255;
        if (masked) {
            const uint8_t* maskRow1 = maskRows[size_t(pv) + 1];
            if (!maskRow1) return;
            const uint8_t* m01 = maskRow1 + size_t(pu) * maskBytes + maskOffset;
            const uint32_t maskValue =
                mix(w, maskAt(m00), maskAt(m00 + maskBytes), maskAt(m01), maskAt(m01 + maskBytes));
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

    // The fourth byte of output columns first..last made opaque, for opaqueToAlpha.
    void makeOpaque(uint8_t* out, int64_t first, int64_t last) const {
        for (int64_t x = first; x < last; ++x) out[size_t(x) * 4 + 3] = 255;
    }

    // The masked alpha of one interior bilinear sample whose colour bytes are already in out.
    void maskBilinear(uint8_t* out, int64_t pu, int64_t pv, const SWeights& w) const {
        const uint8_t* m00 = maskRows[size_t(pv)] + size_t(pu) * maskBytes + maskOffset;
        const uint8_t* m01 = maskRows[size_t(pv) + 1] + size_t(pu) * maskBytes + maskOffset;
        const uint32_t maskValue =
            mix(w, maskAt(m00), maskAt(m00 + maskBytes), maskAt(m01), maskAt(m01 + maskBytes));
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
    if (!columnOffsets.empty()) {
        const int64_t pv = v >> 16;
        if (x == scaledFirst && !groupBases.empty()) {
            const int64_t groups = std::min<int64_t>(int64_t(groupBases.size()), (last - x) / 8);
            const uint32_t fy = uint32_t((v >> 8) & 255);
            const uint8_t* row0 = sourceRows[size_t(pv)];
            const uint8_t* row1 = sourceRows[size_t(pv) + 1];
            if (groupsWide && wideAvx512)
                scaledGroupsWideAvx512(row0, row1, groupBases.data(), groupIndices.data(),
                                       groupFractions.data(), fy, out, groups);
            else if (groupsWide)
                scaledGroupsAvx2<true>(row0, row1, groupBases.data(), groupIndices.data(),
                                       groupFractions.data(), fy, out, groups);
            else
                scaledGroupsAvx2<false>(row0, row1, groupBases.data(), groupIndices.data(),
                                        groupFractions.data(), fy, out, groups);
            x += groups * 8;
            u += du * groups * 8;
            out += groups * 32;
        }
        const int64_t count = (last - x) / 8 * 8;
        scaledRowAvx2(sourceRows[size_t(pv)], sourceRows[size_t(pv) + 1], columnOffsets.data() + x,
                      columnFractions.data() + x, uint32_t((v >> 8) & 255), out, count);
        x += count;
        u += du * count;
        out += count * 4;
    } else if (!masked && vectorLevel >= 3 && rowStride > 0) {
        const int64_t done =
            bilinearRowAvx2(sourceRows[size_t(s.minV)], rowStride, s.minV, out, u, v, du, dv, last - x);
        x += done;
        u += du * done;
        v += dv * done;
        out += done * 4;
    }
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
    for (; vectorLevel >= 1 && x + 4 <= last; x += 4, out += 16) {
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
    if (vectorLevel >= 3 && maskBytes == 1 && (!rule || ruleLanes))
        x = maskedRunAvx2(out, in, m, count, sourceAlpha, rule, s.ruleVague, s.ruleStep);
    // Alpha times (mask + 1) is below 65536: the 16-bit multiply holds it whole.
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    const __m128i one = _mm_set1_epi32(1);
    const __m128i opaque = _mm_set1_epi32(255);
    for (; vectorLevel >= 1 && (!rule || ruleLanes) && x + 4 <= count; x += 4) {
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
        if (rule) maskLanes = ruleValuesSse2(maskLanes, s.ruleVague, s.ruleStep);
        const __m128i alpha = sourceAlpha ? _mm_srli_epi32(pixels, 24) : opaque;
        const __m128i weighted = _mm_srli_epi32(_mm_mullo_epi16(alpha, _mm_add_epi32(maskLanes, one)), 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4),
                         _mm_or_si128(_mm_and_si128(pixels, colour), _mm_slli_epi32(weighted, 24)));
    }
#endif
    for (; x < count; ++x) {
        std::memcpy(out + x * 4, in + x * 4, 3);
        out[x * 4 + 3] =
            uint8_t(((sourceAlpha ? in[x * 4 + 3] : 255u) * (maskAt(m + x * maskBytes) + 1)) >> 8);
    }
}

// The groups of eight interior columns that scaledGroupsAvx2 can take, from the first interior column (the
// same on every row without turn or shear) up to the first group whose samples spread too far or whose
// loads would reach past the readable pixels.
void buildScaledGroups(SResampleContext& c, int width) {
    const SAffineSampling& s = c.s;
    if (s.uPerColumn <= 0) return;
    int64_t first = 0, last = width;
    narrowColumns(s.u0, s.uPerColumn, s.minU, int64_t(s.maxU) - 1, first, last);
    c.scaledFirst = first;
    // Lanes of the left samples from each group's first: up to 7 from one load, up to 15 from two.
    int spread = 0;
    for (int64_t x = first; x + 8 <= last; x += 8)
        spread = std::max(spread, (c.columnOffsets[size_t(x + 7)] - c.columnOffsets[size_t(x)]) / 4);
    if (spread > 15) return;
    c.groupsWide = spread > 7;
    c.wideAvx512 = c.groupsWide && c.vectorLevel >= 4;
    // The loads read the group's first pixel and the next 8 (or 16) after it.
    const int reach = c.groupsWide ? 16 : 8;
    for (int64_t x = first; x + 8 <= last; x += 8) {
        const int32_t base = c.columnOffsets[size_t(x)];
        if (base / 4 + reach > s.maxU) break;
        c.groupBases.push_back(base);
        for (int i = 0; i < 8; ++i) c.groupIndices.push_back((c.columnOffsets[size_t(x + i)] - base) / 4);
        for (int half = 0; half < 2; ++half) {
            const int order[4] = {half * 2, half * 2 + 1, half * 2 + 4, half * 2 + 5};
            for (int pixel : order)
                for (int lane = 0; lane < 4; ++lane)
                    c.groupFractions.push_back(uint16_t(c.columnFractions[size_t(x + pixel)]));
        }
    }
}

} // namespace

void transitionMaskRow(const uint8_t* in, uint8_t* out, int count, int outStride, int vague, int step) {
    int x = 0;
#if TOLVANE_RESAMPLE_SSE2
    if (getBlendVectorLevel() >= 1 && ruleFitsLanes(vague, step)) {
        const __m128i zero = _mm_setzero_si128();
        for (; x + 16 <= count; x += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
            const __m128i lo = _mm_unpacklo_epi8(bytes, zero), hi = _mm_unpackhi_epi8(bytes, zero);
            auto values = [&](__m128i words, bool upper) {
                return ruleValuesSse2(
                    upper ? _mm_unpackhi_epi16(words, zero) : _mm_unpacklo_epi16(words, zero), vague, step);
            };
            const __m128i result = _mm_packus_epi16(_mm_packs_epi32(values(lo, false), values(lo, true)),
                                                    _mm_packs_epi32(values(hi, false), values(hi, true)));
            if (outStride == 1) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), result);
            } else {
                alignas(16) uint8_t stored[16];
                _mm_store_si128(reinterpret_cast<__m128i*>(stored), result);
                for (int i = 0; i < 16; ++i) out[size_t(x + i) * outStride] = stored[i];
            }
        }
    }
#endif
    if (x >= count) return;
    // The value depends on the byte alone: one table instead of the ramp per pixel.
    uint8_t table[256];
    fillTransitionTable(table, vague, step);
    for (; x < count; ++x) out[size_t(x) * outStride] = table[in[x]];
}

void resampleAffine(const SAffineSampling& sampling, ISurface& source, ISurface* mask, ISurface& output,
                    const std::function<void(int firstRow, int rowCount)>& rowsReady) {
    SResampleContext c{sampling};
    const SAffineSampling& s = sampling;
    c.bytesPerPixel = source.getBytesPerPixel();
    c.outputBytes = output.getBytesPerPixel();
    c.masked = mask != nullptr;
    c.vectorLevel = getBlendVectorLevel();
    c.rule = c.masked && s.ruleVague >= 0;
    if (c.rule) {
        fillTransitionTable(c.ruleTable, s.ruleVague, s.ruleStep);
        c.ruleLanes = ruleFitsLanes(s.ruleVague, s.ruleStep);
    }
    c.sourceAlpha = source.getFormat() == kSurfaceFormatAlpha;
    c.opaqueToAlpha = !c.masked && !c.sourceAlpha && c.bytesPerPixel == 4 &&
                      output.getFormat() == kSurfaceFormatAlpha && c.outputBytes == 4;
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
    // Whole positions of the readable pixels in 16.16 fit 31 bits, and the rows lie evenly spaced.
    constexpr int kLanePositionLimit = 32766;
    if (c.rowsComplete && s.minV >= 0 && s.maxV > s.minV && s.maxU < kLanePositionLimit &&
        s.maxV < kLanePositionLimit) {
        const ptrdiff_t stride = c.sourceRows[size_t(s.minV) + 1] - c.sourceRows[size_t(s.minV)];
        bool even = stride > 0 && stride <= kMaxSurfaceBytes;
        for (int v = s.minV + 1; even && v <= s.maxV; ++v)
            even = c.sourceRows[size_t(v)] - c.sourceRows[size_t(v) - 1] == stride;
        if (even) c.rowStride = int(stride);
    }
    // The fast paths need every readable pixel present and a source of whole 32-bit pixels.
    const bool fast = c.rowsComplete && s.minV >= 0 && s.minU >= 0 && s.maxU < source.getWidth() &&
                      (!c.masked || s.maxU < mask->getWidth()) && c.outputBytes == c.bytesPerPixel &&
                      (c.bytesPerPixel == 4 || (!c.masked && !s.smooth));
    // Nearest-pixel rows that step one source pixel per column are plain runs of the source.
    const bool runs = !s.smooth && s.uPerColumn == 65536 && s.vPerColumn == 0;

    const int width = output.getWidth(), height = output.getHeight();
    // Bands of about this many bytes stay in the processor's cache until rowsReady has read them.
    constexpr int kBandBytes = 65536;
    const int bandRows = std::max(1, kBandBytes / std::max(1, output.getRowBytes()));
    int bandStart = 0;
    if (fast && s.smooth && !c.masked && c.vectorLevel >= 3 && s.vPerColumn == 0 && s.uPerRow == 0 &&
        c.bytesPerPixel == 4) {
        // Only the interior columns read the tables, where the offsets are inside the row.
        c.columnOffsets.resize(size_t(width));
        c.columnFractions.resize(size_t(width));
        int64_t u = s.u0;
        for (int x = 0; x < width; ++x, u += s.uPerColumn) {
            const int64_t pu = std::clamp<int64_t>(u >> 16, 0, s.maxU);
            c.columnOffsets[size_t(x)] = int32_t(pu * 4);
            c.columnFractions[size_t(x)] = int32_t((u >> 8) & 255);
        }
        buildScaledGroups(c, width);
    }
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
        } else {
            c.samplePixels(out, u, v, 0, first);
            if (s.smooth)
                c.bilinearInterior(out, u, v, first, last);
            else
                c.copyInterior(out, u, v, first, last);
            if (c.opaqueToAlpha) c.makeOpaque(out, first, last);
            c.samplePixels(out, u, v, last, width);
        }
        if (rowsReady && (y + 1 - bandStart == bandRows || y + 1 == height)) {
            rowsReady(bandStart, y + 1 - bandStart);
            bandStart = y + 1;
        }
    }
}

bool samplesAllInside(const SAffineSampling& s, int width, int height) {
    if (width < 1 || height < 1) return true;
    for (const int64_t x : {int64_t(0), int64_t(width) - 1})
        for (const int64_t y : {int64_t(0), int64_t(height) - 1}) {
            const int64_t u = (s.u0 + s.uPerColumn * x + s.uPerRow * y) >> 16;
            const int64_t v = (s.v0 + s.vPerColumn * x + s.vPerRow * y) >> 16;
            if (u < s.minU || u > s.maxU || v < s.minV || v > s.maxV) return false;
        }
    return true;
}

bool blendRuleMaskedToOpaque(const SAffineSampling& s, ISurface& source, ISurface& rule, ISurface& target,
                             int targetLeft, int targetTop, int width, int height, int opacity) {
    if (s.ruleVague < 0 || s.smooth || s.uPerColumn != 65536 || s.vPerColumn != 0 || s.uPerRow != 0 ||
        s.vPerRow != 65536 || width < 1 || height < 1)
        return true;
    const ESurfaceFormat sourceFormat = source.getFormat();
    if ((sourceFormat != kSurfaceFormatOpaque && sourceFormat != kSurfaceFormatAlpha) ||
        source.getBytesPerPixel() != 4 || rule.getBytesPerPixel() != 1 ||
        target.getFormat() != kSurfaceFormatOpaque || target.getBytesPerPixel() != 4)
        return true;
    // Every sample inside the readable pixels, which both surfaces hold, and every target pixel inside the
    // target.
    const int64_t firstU = s.u0 >> 16, firstV = s.v0 >> 16;
    if (s.minU < 0 || s.minV < 0 || firstU < s.minU || firstV < s.minV || firstU + width - 1 > s.maxU ||
        firstV + height - 1 > s.maxV || s.maxU >= std::min(source.getWidth(), rule.getWidth()) ||
        s.maxV >= std::min(source.getHeight(), rule.getHeight()))
        return true;
    if (targetLeft < 0 || targetTop < 0 || int64_t(targetLeft) + width > target.getWidth() ||
        int64_t(targetTop) + height > target.getHeight())
        return true;
    const uint32_t weight = uint32_t(std::clamp(opacity, 0, 255));
    if (weight == 0) return false;

    const bool sourceAlpha = sourceFormat == kSurfaceFormatAlpha;
    const int vague = s.ruleVague, step = s.ruleStep;
    uint8_t table[256];
    fillTransitionTable(table, vague, step);
    const int level = getBlendVectorLevel();
    target.lock();
    source.lock();
    rule.lock();
    for (int y = 0; y < height; ++y) {
        uint8_t* out = target.getRow(targetTop + y);
        const uint8_t* in = source.getRow(int(firstV) + y);
        const uint8_t* m = rule.getRow(int(firstV) + y);
        if (!out || !in || !m) break;
        out += size_t(targetLeft) * 4;
        in += size_t(firstU) * 4;
        m += firstU;
        int x = 0;
#if TOLVANE_RESAMPLE_SSE2
        if (level >= 4 && hasByteTableLookup()) {
            // The row's transition values from the table a chunk at a time, into the first-level cache.
            constexpr int kValues = 512;
            alignas(64) uint8_t values[kValues];
            while (x + 8 <= width) {
                const int count = std::min(kValues, (width - x) / 8 * 8);
                lookUpBytes(table, m + x, values, count);
                x += ruleMaskedRowAvx2<true>(out + size_t(x) * 4, in + size_t(x) * 4, values, count,
                                             sourceAlpha, vague, step, weight);
            }
        } else if (level >= 3 && ruleFitsLanes(vague, step)) {
            x = ruleMaskedRowAvx2<false>(out, in, m, width, sourceAlpha, vague, step, weight);
        }
#endif
        // The rest through a small masked copy that stays in the first-level cache.
        constexpr int kChunk = 64;
        uint8_t masked[kChunk * 4];
        while (x < width) {
            const int count = std::min(kChunk, width - x);
            for (int i = 0; i < count; ++i) {
                const uint8_t* p = in + size_t(x + i) * 4;
                std::memcpy(masked + i * 4, p, 3);
                masked[i * 4 + 3] = uint8_t(((sourceAlpha ? p[3] : 255u) * (table[m[x + i]] + 1u)) >> 8);
            }
            uint8_t* row = out + size_t(x) * 4;
            normalAlphaToOpaqueRow(row, masked, count, weight);
            x += count;
        }
    }
    return false;
}

} // namespace tolvane
