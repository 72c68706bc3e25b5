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
// setBlendVectorLevel), as blendNormalAlphaToOpaqueWithOpacity blends each row.
void normalAlphaToOpaqueRow(uint8_t* target, const uint8_t* source, int width, uint32_t opacity);

#if TOLVANE_BLEND_LANES

// The constants of the steps below, made once before a row's loop so that they stay in registers.
struct SNormalLanes {
    __m256i alphaMask, colour, bias, oddBytes, roundingBias, by257, half, opacity, pairsLo, pairsHi,
        lowPairsLo, lowPairsHi, all255;
    __attribute__((target("avx2"))) explicit SNormalLanes(uint32_t opacityValue)
        : alphaMask(_mm256_set1_epi32(int32_t(0xFF000000u))), colour(_mm256_set1_epi32(0x00FFFFFF)),
          bias(_mm256_set1_epi8(int8_t(0x80))), oddBytes(_mm256_set1_epi16(int16_t(0xFF00))),
          roundingBias(_mm256_set1_epi16(int16_t(0x8000))), by257(_mm256_set1_epi16(257)),
          half(_mm256_set1_epi32(128)), opacity(_mm256_set1_epi32(int32_t(opacityValue))),
          // Each pixel's weight spread over the pairs of its colour channels; the pair of the fourth byte
          // stays (0, 255) so that the target's own byte comes back.
          pairsLo(_mm256_setr_epi8(3, 3, 3, 3, 3, 3, -128, -128, 7, 7, 7, 7, 7, 7, -128, -128, 3, 3, 3, 3, 3,
                                   3, -128, -128, 7, 7, 7, 7, 7, 7, -128, -128)),
          pairsHi(_mm256_setr_epi8(11, 11, 11, 11, 11, 11, -128, -128, 15, 15, 15, 15, 15, 15, -128, -128, 11,
                                   11, 11, 11, 11, 11, -128, -128, 15, 15, 15, 15, 15, 15, -128, -128)),
          // The same from weights kept in the low byte of each pixel's lane.
          lowPairsLo(_mm256_setr_epi8(0, 0, 0, 0, 0, 0, -128, -128, 4, 4, 4, 4, 4, 4, -128, -128, 0, 0, 0, 0,
                                      0, 0, -128, -128, 4, 4, 4, 4, 4, 4, -128, -128)),
          lowPairsHi(_mm256_setr_epi8(8, 8, 8, 8, 8, 8, -128, -128, 12, 12, 12, 12, 12, 12, -128, -128, 8, 8,
                                      8, 8, 8, 8, -128, -128, 12, 12, 12, 12, 12, 12, -128, -128)),
          all255(_mm256_set1_epi32(255)) {
        // Hidden from the compiler, which would otherwise make each constant again inside the loops.
        __asm__("" : "+x"(alphaMask), "+x"(colour), "+x"(bias), "+x"(oddBytes), "+x"(roundingBias));
        __asm__("" : "+x"(by257), "+x"(half), "+x"(opacity), "+x"(pairsLo), "+x"(pairsHi));
        __asm__("" : "+x"(lowPairsLo), "+x"(lowPairsHi), "+x"(all255));
    }
};

// The mix of the two normal blends below, given each channel pair's weights (w, 255 - w) as signed-byte
// pairs for the low and the high unpacked halves.
__attribute__((target("avx2"))) inline __m256i mixByPairWeights(const SNormalLanes& k, __m256i weightsLo,
                                                                __m256i weightsHi, __m256i src, __m256i dst) {
    const __m256i biasedSrc = _mm256_xor_si256(src, k.bias), biasedDst = _mm256_xor_si256(dst, k.bias);
    const __m256i sumLo = _mm256_xor_si256(
        _mm256_maddubs_epi16(weightsLo, _mm256_unpacklo_epi8(biasedSrc, biasedDst)), k.roundingBias);
    const __m256i sumHi = _mm256_xor_si256(
        _mm256_maddubs_epi16(weightsHi, _mm256_unpackhi_epi8(biasedSrc, biasedDst)), k.roundingBias);
    return _mm256_packus_epi16(_mm256_mulhi_epu16(sumLo, k.by257), _mm256_mulhi_epu16(sumHi, k.by257));
}

// Eight source pixels, each with its weight in its fourth byte, over eight target pixels: each colour byte
// is (w x s + (255 - w) x d) / 255 rounded, the fourth byte the target's. Each channel pair (source,
// target), biased to signed bytes, meets its weights (w, 255 - w) in one multiply-add:
// w x (s - 128) + (255 - w) x (d - 128) = t - 32640, which fits 16 signed bits, and adding 32768 (modulo
// 2^16) gives t + 128 for the rounded division by 255.
__attribute__((target("avx2"))) inline __m256i normalOverOpaqueLanes(const SNormalLanes& k, __m256i src,
                                                                     __m256i dst) {
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(src, k.alphaMask), k.alphaMask)) == -1)
        return _mm256_or_si256(_mm256_andnot_si256(k.alphaMask, src), _mm256_and_si256(dst, k.alphaMask));
    const __m256i weightsLo = _mm256_xor_si256(_mm256_shuffle_epi8(src, k.pairsLo), k.oddBytes);
    const __m256i weightsHi = _mm256_xor_si256(_mm256_shuffle_epi8(src, k.pairsHi), k.oddBytes);
    return mixByPairWeights(k, weightsLo, weightsHi, src, dst);
}

// normalOverOpaqueLanes with the weights given apart, one per 32-bit lane (0 to 255), in place of the
// source's fourth bytes, which are not read.
__attribute__((target("avx2"))) inline __m256i normalOverOpaqueWeighted(const SNormalLanes& k, __m256i src,
                                                                        __m256i weights, __m256i dst) {
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(weights, k.all255)) == -1)
        return _mm256_or_si256(_mm256_andnot_si256(k.alphaMask, src), _mm256_and_si256(dst, k.alphaMask));
    const __m256i weightsLo = _mm256_xor_si256(_mm256_shuffle_epi8(weights, k.lowPairsLo), k.oddBytes);
    const __m256i weightsHi = _mm256_xor_si256(_mm256_shuffle_epi8(weights, k.lowPairsHi), k.oddBytes);
    return mixByPairWeights(k, weightsLo, weightsHi, src, dst);
}

// Each pixel's alpha replaced by alpha x opacity / 255, rounded. The product is at most 65025, so the
// 16-bit multiplies on the low halves of the 32-bit lanes hold it and the division whole while the high
// halves stay 0.
__attribute__((target("avx2"))) inline __m256i weightedByOpacityLanes(const SNormalLanes& k, __m256i src) {
    const __m256i weight = _mm256_mulhi_epu16(
        _mm256_add_epi32(_mm256_mullo_epi16(_mm256_srli_epi32(src, 24), k.opacity), k.half), k.by257);
    return _mm256_or_si256(_mm256_and_si256(src, k.colour), _mm256_slli_epi32(weight, 24));
}

#endif

} // namespace tolvane
