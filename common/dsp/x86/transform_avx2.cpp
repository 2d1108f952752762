/*
 * Computes forward and inverse 4x4 and 8x8 residual transforms by running the shared butterflies
 * over registers of eight 32-bit lanes. The forward path takes source minus prediction and applies
 * the one-dimensional butterfly twice, with a transpose between the passes. The inverse path does
 * the same on coefficients, then rounds, shifts by 6 and adds the result in place, clamped to the
 * sample range. A register holds one row of an 8x8 block or a row from each of two 4x4 blocks, so
 * both sizes share inverseAndAdd.
 */
#include "common/dsp/butterflies.h"
#include "common/dsp/x86/recon_avx2.h"
#include "common/dsp/x86/sample_rows.h"

#if QUARVEL_X86

namespace quarvel {
namespace {

// Eight lanes for the butterflies. The compiler's vector types need no AVX2 in the operators that the shared templates
// call, and become AVX2 instructions once inlined below.
struct Lanes {
  using Unsigned = uint32_t __attribute__((vector_size(32)));
  using Signed = int32_t __attribute__((vector_size(32)));

  __m256i value;
};

[[gnu::always_inline]] inline Lanes operator+(const Lanes& a, const Lanes& b) {
  // The sum is taken on unsigned lanes because those wrap on overflow; the resulting bits are the
  // same as for signed lanes.
  return {__m256i(Lanes::Unsigned(a.value) + Lanes::Unsigned(b.value))};
}
[[gnu::always_inline]] inline Lanes operator-(const Lanes& a, const Lanes& b) {
  return {__m256i(Lanes::Unsigned(a.value) - Lanes::Unsigned(b.value))};
}
[[gnu::always_inline]] inline Lanes operator>>(const Lanes& a, int shift) {
  // Signed lanes make this an arithmetic shift, so -3 >> 1 gives -2.
  return {__m256i(Lanes::Signed(a.value) >> shift)};
}

QUARVEL_BEGIN_AVX2

// Two 4x4 blocks, one in each half of the registers.
[[gnu::always_inline]] inline void transposeHalves(Lanes* r) {
  // In each half, rows a, b, c and d give low01 = a0 b0 a1 b1 and low23 = c0 d0 c1 d1. Joining
  // their lower 64 bits gives the first column, a0 b0 c0 d0.
  const __m256i low01 = _mm256_unpacklo_epi32(r[0].value, r[1].value);
  const __m256i high01 = _mm256_unpackhi_epi32(r[0].value, r[1].value);
  const __m256i low23 = _mm256_unpacklo_epi32(r[2].value, r[3].value);
  const __m256i high23 = _mm256_unpackhi_epi32(r[2].value, r[3].value);
  r[0].value = _mm256_unpacklo_epi64(low01, low23);
  r[1].value = _mm256_unpackhi_epi64(low01, low23);
  r[2].value = _mm256_unpacklo_epi64(high01, high23);
  r[3].value = _mm256_unpackhi_epi64(high01, high23);
}

[[gnu::always_inline]] inline void transpose(Lanes (&r)[4]) { transposeHalves(r); }

[[gnu::always_inline]] inline void transpose(Lanes (&r)[8]) {
  transposeHalves(r);
  transposeHalves(r + 4);
  for (int i = 0; i < 4; ++i) {
    // Both registers are copied first, since both are overwritten. At this point the low halves
    // hold column i and the high halves column i + 4, for rows 0 to 3 and 4 to 7, so 0x20 joins
    // the low halves and 0x31 the high ones.
    const __m256i upper = r[i].value, lower = r[i + 4].value;
    r[i].value = _mm256_permute2x128_si256(upper, lower, 0x20);
    r[i + 4].value = _mm256_permute2x128_si256(upper, lower, 0x31);
  }
}

inline __m128i loadFour(const int32_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

template <int kSize>
void forward(int32_t* coefficients, ConstBlock source, ConstBlock prediction) {
  Lanes r[kSize];
  for (int y = 0; y < kSize; ++y) {
    r[y].value = _mm256_sub_epi32(_mm256_cvtepi16_epi32(rows::loadShort<kSize>(source.row(y))),
                                  _mm256_cvtepi16_epi32(rows::loadShort<kSize>(prediction.row(y))));
  }
  // Only the 8x8 transform rounds, and so must take its rows first.
  if constexpr (kSize == 8) transpose(r);
  butterfly::forward(r);
  // For 8x8 this undoes the first transpose, and the second pass leaves the rows in order. For 4x4
  // it is the first transpose, hence the further one below.
  transpose(r);
  butterfly::forward(r);
  if constexpr (kSize == 4) {
    transpose(r);
    // Of each 4x4 register just the low half matters, so two rows are joined in one. r[0] has to
    // be built before r[1] is overwritten.
    r[0].value = _mm256_permute2x128_si256(r[0].value, r[1].value, 0x20);
    r[1].value = _mm256_permute2x128_si256(r[2].value, r[3].value, 0x20);
  }
  for (int i = 0; i < kSize * kSize / 8; ++i) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(coefficients + 8 * i), r[i].value);
  }
}

template <int kWidth>
inline void addTwoRows(Block samples, __m256i residual, SampleRange range) {
  // The saturating addition keeps the sign of a large sum: 255 + 32767 stays at 32767 and clamps
  // to the maximum, where a wrapped sum would clamp to the minimum.
  const __m256i sum = _mm256_adds_epi16(rows::load<kWidth>(samples.data, samples.stride), residual);
  rows::store<kWidth>(samples.data, samples.stride,
                      rows::clamp(sum, _mm256_set1_epi16(range.min), _mm256_set1_epi16(range.max)));
}

template <int kWidth, int kRows>
[[gnu::always_inline]] inline void inverseAndAdd(Block samples, Lanes (&r)[kRows], SampleRange range) {
  transpose(r);
  butterfly::inverse(r);
  transpose(r);
  // Half of the divisor 64, so that the shift below rounds to nearest: 95 becomes 127 >> 6 = 1 and
  // 96 becomes 128 >> 6 = 2.
  r[0].value = _mm256_add_epi32(r[0].value, _mm256_set1_epi32(32));  // reaches every row unshifted
  butterfly::inverse(r);
  for (int y = 0; y < kRows; y += 2) {
    // The pack works within each half and yields a0-3 b0-3 a4-7 b4-7. The permutation 0xD8 swaps
    // the middle quarters, which puts row y in the low half and row y + 1 in the high half.
    const __m256i packed = _mm256_packs_epi32(_mm256_srai_epi32(r[y].value, 6), _mm256_srai_epi32(r[y + 1].value, 6));
    addTwoRows<kWidth>(samples.offset(0, y), _mm256_permute4x64_epi64(packed, 0xD8), range);
  }
}

void inverse4x4(Block samples, const int32_t* coefficients, SampleRange range) {
  Lanes r[4];
  for (int y = 0; y < 4; ++y) r[y].value = _mm256_zextsi128_si256(loadFour(coefficients + 4 * y));
  inverseAndAdd<4>(samples, r, range);
}

void inverse8x8(Block samples, const int32_t* coefficients, SampleRange range) {
  Lanes r[8];
  for (int y = 0; y < 8; ++y) r[y].value = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(coefficients + 8 * y));
  inverseAndAdd<8>(samples, r, range);
}

// Two 4x4 blocks side by side.
inline void inversePair(Block samples, const int32_t* dc, const int32_t* ac, SampleRange range) {
  const __m256i dcs = _mm256_set_m128i(_mm_set1_epi32(dc[1]), _mm_set1_epi32(dc[0]));
  if (ac) {
    Lanes r[4];
    for (int y = 0; y < 4; ++y) r[y].value = _mm256_set_m128i(loadFour(ac + 16 + 4 * y), loadFour(ac + 4 * y));
    // Mask 0x11 takes lanes 0 and 4, the first coefficient of each block, from the separate DC
    // values; whatever `ac` holds there is ignored.
    r[0].value = _mm256_blend_epi32(r[0].value, dcs, 0x11);
    return inverseAndAdd<8>(samples, r, range);
  }
  // Without AC levels each sample of a block gets the same residual, so no butterfly is needed: a
  // DC of 100 gives 132 >> 6 = 2.
  const __m256i flat = _mm256_srai_epi32(_mm256_add_epi32(dcs, _mm256_set1_epi32(32)), 6);
  const __m256i residual = _mm256_permute4x64_epi64(_mm256_packs_epi32(flat, flat), 0xD8);
  addTwoRows<8>(samples, residual, range);
  addTwoRows<8>(samples.offset(0, 2), residual, range);
}

void inverseQuad(Block samples, const int32_t* dc, const int32_t* ac, int rowStep, SampleRange range) {
  inversePair(samples, dc, ac, range);
  // A null `ac` must be passed on as null, because inversePair tests the pointer to choose the
  // flat path.
  inversePair(samples.offset(0, 4), dc + 2, ac ? ac + rowStep : nullptr, range);
}

QUARVEL_END_AVX2

}  // namespace

const TransformKernels kAvx2TransformKernels{forward<4>, forward<8>, inverse4x4, inverse8x8, inverseQuad};

}  // namespace quarvel

#endif
