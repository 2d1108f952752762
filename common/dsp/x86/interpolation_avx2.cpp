/*
 * Computes luma and chroma samples at fractional positions in 16-bit lanes. For luma, the fraction
 * selects a pair of grid points at compile time; gridRow() yields each as a plain load or through
 * the six-tap filter, and predictLuma() averages them if they differ. Centre points filter
 * vertically over unrounded horizontal sums, which must be filled before the first row is
 * produced. Chroma blends four neighbours bilinearly. The table at the end exposes the
 * instantiations by width and, for luma, by fraction.
 */
#include <utility>

#include "common/dsp/x86/recon_avx2.h"
#include "common/dsp/x86/sample_rows.h"

#if QUARVEL_X86

namespace quarvel {
namespace {

QUARVEL_BEGIN_AVX2

// The sums of the taps with the factors 1, -5 and 20.
struct TapPairs {
  __m256i outer;
  __m256i middle;
  __m256i inner;
};

template <int kWidth>
inline __m256i loadSum(const Sample* first, const Sample* second, ptrdiff_t stride) {
  return _mm256_add_epi16(rows::load<kWidth>(first, stride), rows::load<kWidth>(second, stride));
}

template <int kWidth>
inline TapPairs loadTaps(const Sample* at, ptrdiff_t stride, ptrdiff_t step) {
  return {loadSum<kWidth>(at - 2 * step, at + 3 * step, stride), loadSum<kWidth>(at - step, at + 2 * step, stride),
          loadSum<kWidth>(at, at + step, stride)};
}

// With fifth = 4 * inner - middle, the result is outer + 5 * fifth = outer - 5 * middle + 20 *
// inner, using only shifts and additions. For 8-bit samples it lies between -2550 and 10710, so it
// fits 16 signed bits.
inline __m256i sumTaps(const TapPairs& taps) {
  const __m256i fifth = _mm256_sub_epi16(_mm256_slli_epi16(taps.inner, 2), taps.middle);
  return _mm256_add_epi16(_mm256_add_epi16(taps.outer, fifth), _mm256_slli_epi16(fifth, 2));
}

// A sixteenth of sumTaps(), rounded down, for taps that are sums themselves. Where the addition saturates, the sample
// is clipped anyway.
inline __m256i sumTapsOver16(const TapPairs& taps) {
  // Evaluates ((outer - middle) / 4 - middle + inner) / 4 + inner, whose nested floors give the
  // same result as one floor at the end. Forming 20 * inner first would overflow, as inner can
  // reach 2 * 10710 here.
  const __m256i quarter = _mm256_srai_epi16(_mm256_sub_epi16(taps.outer, taps.middle), 2);
  const __m256i rest = _mm256_adds_epi16(_mm256_sub_epi16(quarter, taps.middle), taps.inner);
  return _mm256_add_epi16(_mm256_srai_epi16(rest, 2), taps.inner);
}

// mulhrs computes (a * b + 2^14) >> 15, so this factor yields (a + 2^(kShift - 1)) >> kShift
// without overflowing in the addition. With kShift 5, 48 becomes (48 + 16) >> 5 = 2.
template <int kShift>
inline __m256i roundAndClip(__m256i sums, __m256i max) {
  return rows::clamp(_mm256_mulhrs_epi16(sums, _mm256_set1_epi16(1 << (15 - kShift))), _mm256_setzero_si256(), max);
}

// The unrounded horizontal half samples of a block and of the rows that the vertical filter reads around it.
template <int kWidth>
class HorizontalSums {
 public:
  void fill(ConstBlock src, int height) {
    constexpr int kStep = rows::kPerRegister<kWidth>;
    const int lastRow = height + kFilterReachAfter - kStep;
    for (int y = -kFilterReachBefore; y < lastRow; y += kStep) fillRow(src, y);
    // Anchored to the end, so that an odd number of rows recomputes one row instead of writing
    // past m_aSums. With reaches of 2 and 3, height 8 and two rows per step, the loop covers rows
    // -2 to 9 and this call rows 9 and 10.
    fillRow(src, lastRow);
  }
  const Sample* row(int y) const { return m_aSums + (y + kFilterReachBefore) * kWidth; }

 private:
  void fillRow(ConstBlock src, int y) {
    rows::store<kWidth>(m_aSums + (y + kFilterReachBefore) * kWidth, kWidth,
                        sumTaps(loadTaps<kWidth>(src.row(y), src.stride, 1)));
  }

  alignas(32) Sample m_aSums[(kMbSize + kFilterReachBefore + kFilterReachAfter) * kWidth];
};

template <int kWidth, GridPoint kPoint, bool kHasSums>
inline __m256i gridRow(ConstBlock src, const HorizontalSums<kWidth>& sums, int y, __m256i max) {
  const Sample* at = &src.at(kPoint.dx, y + kPoint.dy);
  if constexpr (kPoint.phase == kFullSample) {
    return rows::load<kWidth>(at, src.stride);
  } else if constexpr (kPoint.phase == kCentreHalf) {
    // The sums are already divided by 16, so a shift by 6 completes the division by 1024, the gain
    // of two passes of 32 each.
    return roundAndClip<6>(sumTapsOver16(loadTaps<kWidth>(sums.row(y), kWidth, kWidth)), max);
  } else if constexpr (kPoint.phase == kHorizontalHalf && kHasSums) {
    return roundAndClip<5>(rows::load<kWidth>(sums.row(y + kPoint.dy), kWidth), max);
  } else {
    const ptrdiff_t step = kPoint.phase == kHorizontalHalf ? 1 : src.stride;
    return roundAndClip<5>(sumTaps(loadTaps<kWidth>(at, src.stride, step)), max);
  }
}

template <int kWidth, int kFraction>
void predictLuma(Block dst, ConstBlock src, int height, int maxSample) {
  constexpr GridPair kPair = grid::kStandardRule[kFraction];
  // Only the second point decides whether the sums are filled, so a pair that contains a centre
  // point must have it second. Otherwise gridRow() would read uninitialised sums.
  constexpr bool kHasSums = kPair.second.phase == kCentreHalf;
  const __m256i max = _mm256_set1_epi16(static_cast<int16_t>(maxSample));
  HorizontalSums<kWidth> sums;
  if constexpr (kHasSums) sums.fill(src, height);
  for (int y = 0; y < height; y += rows::kPerRegister<kWidth>) {
    __m256i samples = gridRow<kWidth, kPair.first, kHasSums>(src, sums, y, max);
    if constexpr (kPair.second != kPair.first) {
      // The average rounds up: 10 and 13 give 12.
      samples = _mm256_avg_epu16(samples, gridRow<kWidth, kPair.second, kHasSums>(src, sums, y, max));
    }
    rows::store<kWidth>(dst.row(y), dst.stride, samples);
  }
}

// 8 * first + fraction * (second - first)
inline __m256i blend(__m256i first, __m256i second, __m256i fraction) {
  return _mm256_add_epi16(_mm256_slli_epi16(first, 3), _mm256_mullo_epi16(_mm256_sub_epi16(second, first), fraction));
}

template <int kWidth>
inline __m256i blendRow(const Sample* cb, const Sample* cr, __m256i fraction) {
  return blend(rows::loadHalves<kWidth>(cb, cr), rows::loadHalves<kWidth>(cb + 1, cr + 1), fraction);
}

// Cb in the low half of the registers, Cr in the high one.
template <int kWidth>
void predictChroma(const Planes& dst, const ConstPlanes& src, int height, int xFrac, int yFrac) {
  const Block dstCb = dst[kCb], dstCr = dst[kCr];
  const ConstBlock cb = src[kCb], cr = src[kCr];
  const __m256i horizontal = _mm256_set1_epi16(static_cast<int16_t>(xFrac));
  const __m256i vertical = _mm256_set1_epi16(static_cast<int16_t>(yFrac));
  // The lower row of one step is the upper row of the next, so each row is blended horizontally
  // once. One row below the block and one sample to its right are read even when the fractions are
  // 0.
  __m256i upper = blendRow<kWidth>(cb.data, cr.data, horizontal);
  for (int y = 0; y < height; ++y) {
    const __m256i lower = blendRow<kWidth>(cb.row(y + 1), cr.row(y + 1), horizontal);
    const __m256i rounded = _mm256_mulhrs_epi16(blend(upper, lower, vertical), _mm256_set1_epi16(1 << (15 - 6)));
    rows::storeHalves<kWidth>(dstCb.row(y), dstCr.row(y), rounded);
    upper = lower;
  }
}

QUARVEL_END_AVX2

template <int... kFractions>
constexpr InterpolationKernels makeKernels(std::integer_sequence<int, kFractions...>) {
  // The position is the index: the first luma slot stays empty and widths 4, 8 and 16 follow,
  // while chroma starts at width 2.
  return {{{{}, {predictLuma<4, kFractions>...}, {predictLuma<8, kFractions>...}, {predictLuma<16, kFractions>...}}},
          {predictChroma<2>, predictChroma<4>, predictChroma<8>}};
}

}  // namespace

const InterpolationKernels kAvx2InterpolationKernels =
    makeKernels(std::make_integer_sequence<int, kQuarterFractions>());

}  // namespace quarvel

#endif
