/*
 * Merges two predictions into one block of 16-bit samples, either by a plain rounded average or
 * with weights, an addend and a shift. Both templates step through the height by the number of
 * rows that fit in a register, so the height has to be a multiple of that number.
 */
#include "common/dsp/x86/recon_avx2.h"
#include "common/dsp/x86/sample_rows.h"

#if QUARVEL_X86

namespace quarvel {
namespace {

QUARVEL_BEGIN_AVX2

template <int kWidth>
void average(Block dst, ConstBlock first, ConstBlock second, int height) {
  for (int y = 0; y < height; y += rows::kPerRegister<kWidth>) {
    const __m256i a = rows::load<kWidth>(first.row(y), first.stride);
    const __m256i b = rows::load<kWidth>(second.row(y), second.stride);
    // Rounds halves up: 3 and 4 give 4.
    rows::store<kWidth>(dst.row(y), dst.stride, _mm256_avg_epu16(a, b));
  }
}

template <int kWidth>
void weight(Block dst, ConstBlock first, ConstBlock second, int height, const Weighting& weighting) {
  // Each lane pairs weight0 (low) with weight1 (high), as the unpacks below pair a with b, so madd
  // yields a * weight0 + b * weight1. The mask keeps the sign bits of a negative weight0 out of
  // weight1.
  const __m256i weights = _mm256_set1_epi32(weighting.weight1 << 16 | (weighting.weight0 & 0xFFFF));
  const __m256i addend = _mm256_set1_epi32(weighting.addend);
  const __m256i shift = _mm256_set1_epi32(weighting.shift);
  const __m256i max = _mm256_set1_epi16(static_cast<int16_t>(weighting.max));
  for (int y = 0; y < height; y += rows::kPerRegister<kWidth>) {
    const __m256i a = rows::load<kWidth>(first.row(y), first.stride);
    const __m256i b = rows::load<kWidth>(second.row(y), second.stride);
    const __m256i low = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), weights), addend);
    const __m256i high = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), weights), addend);
    // The unsigned pack turns negative results into 0. Like the unpacks it works within each half,
    // so the samples return to their order without a permutation.
    const __m256i samples = _mm256_packus_epi32(_mm256_srav_epi32(low, shift), _mm256_srav_epi32(high, shift));
    rows::store<kWidth>(dst.row(y), dst.stride, _mm256_min_epu16(samples, max));
  }
}

QUARVEL_END_AVX2

}  // namespace

const WeightingKernels kAvx2WeightingKernels{{average<2>, average<4>, average<8>, average<16>},
                                             {weight<2>, weight<4>, weight<8>, weight<16>}};

}  // namespace quarvel

#endif
