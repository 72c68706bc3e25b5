// The blend rows' eight-pixel steps for processors with AVX2, shared by the rows that build their source
// pixels on the way (the rule-masked layer) so that those need no second pass over a finished surface.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <immintrin.h>
#define TOLVANE_BLEND_LANES 1
#endif

namespace tolvane {

// The normal blend of one row onto a target without alpha at the chosen vector level (see
// setBlendVectorLevel): under holds the target's old pixels, which may be the target itself; the
// target's fourth bytes are under's.
void normalAlphaToOpaqueRowOver(uint8_t* target, const uint8_t* under, const uint8_t* source, int width,
                                uint32_t opacity);

#if TOLVANE_BLEND_LANES

// Eight source pixels, each with its weight in its fourth byte, over eight target pixels: each colour byte
// is (w x s + (255 - w) x d) / 255 rounded, the fourth byte the target's. Each channel pair (source,
// target), biased to signed bytes, meets its weights (w, 255 - w) in one multiply-add:
// w x (s - 128) + (255 - w) x (d - 128) = t - 32640, which fits 16 signed bits, and adding 32768 (modulo
// 2^16) gives t + 128 for the rounded division by 255.
__attribute__((target("avx2"))) inline __m256i normalOverOpaqueLanes(__m256i src, __m256i dst) {
    const __m256i alphaMask = _mm256_set1_epi32(int32_t(0xFF000000u));
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(src, alphaMask), alphaMask)) == -1)
        return _mm256_or_si256(_mm256_andnot_si256(alphaMask, src), _mm256_and_si256(dst, alphaMask));
    const __m256i bias = _mm256_set1_epi8(int8_t(0x80));
    const __m256i oddBytes = _mm256_set1_epi16(int16_t(0xFF00));
    const __m256i roundingBias = _mm256_set1_epi16(int16_t(0x8000));
    const __m256i by257 = _mm256_set1_epi16(257);
    // Each pixel's weight spread over the pairs of its colour channels; the pair of the fourth byte stays
    // (0, 255) so that the target's own byte comes back.
    const __m256i pairsLo = _mm256_setr_epi8(3, 3, 3, 3, 3, 3, -128, -128, 7, 7, 7, 7, 7, 7, -128, -128, 3, 3,
                                             3, 3, 3, 3, -128, -128, 7, 7, 7, 7, 7, 7, -128, -128);
    const __m256i pairsHi =
        _mm256_setr_epi8(11, 11, 11, 11, 11, 11, -128, -128, 15, 15, 15, 15, 15, 15, -128, -128, 11, 11, 11,
                         11, 11, 11, -128, -128, 15, 15, 15, 15, 15, 15, -128, -128);
    const __m256i weightsLo = _mm256_xor_si256(_mm256_shuffle_epi8(src, pairsLo), oddBytes);
    const __m256i weightsHi = _mm256_xor_si256(_mm256_shuffle_epi8(src, pairsHi), oddBytes);
    const __m256i biasedSrc = _mm256_xor_si256(src, bias), biasedDst = _mm256_xor_si256(dst, bias);
    const __m256i sumLo = _mm256_xor_si256(
        _mm256_maddubs_epi16(weightsLo, _mm256_unpacklo_epi8(biasedSrc, biasedDst)), roundingBias);
    const __m256i sumHi = _mm256_xor_si256(
        _mm256_maddubs_epi16(weightsHi, _mm256_unpackhi_epi8(biasedSrc, biasedDst)), roundingBias);
    return _mm256_packus_epi16(_mm256_mulhi_epu16(sumLo, by257), _mm256_mulhi_epu16(sumHi, by257));
}

// Each pixel's alpha replaced by alpha x opacity / 255, rounded. The product is at most 65025, so the
// 16-bit multiplies on the low halves of the 32-bit lanes hold it and the division whole while the high
// halves stay 0.
__attribute__((target("avx2"))) inline __m256i weightedByOpacityLanes(__m256i src, uint32_t opacity) {
    const __m256i weight = _mm256_mulhi_epu16(
        _mm256_add_epi32(_mm256_mullo_epi16(_mm256_srli_epi32(src, 24), _mm256_set1_epi32(int32_t(opacity))),
                         _mm256_set1_epi32(128)),
        _mm256_set1_epi32(257));
    return _mm256_or_si256(_mm256_and_si256(src, _mm256_set1_epi32(0x00FFFFFF)),
                           _mm256_slli_epi32(weight, 24));
}

#endif

} // namespace tolvane
