/*
 * Applies a four-tap filter across and then down, keeping the intermediate sums in 32 bits so that
 * rounding happens only once. Blocks are processed in columns of 4 or 8 samples, with a sliding
 * window of four filtered rows. The source must be readable one sample before and two after the
 * block in both directions.
 */
#include "common/dsp/x86/recon_avx2.h"
#include "common/dsp/x86/sample_rows.h"

#if QUARVEL_X86

namespace quarvel {
namespace {

QUARVEL_BEGIN_AVX2

using Sums = int32_t __attribute__((vector_size(32)));

// Each of the first four samples with its right neighbour in the low half, those of the next four in the high half.
template <int kWidth>
inline __m256i loadPairs(const Sample* at) {
  // For width 4 this is 0, so both halves hold the same samples and storeShort() later keeps just
  // the low one.
  const int second = kWidth - 4;
  return _mm256_unpacklo_epi16(rows::loadHalves<4>(at, at + second), rows::loadHalves<4>(at + 1, at + second + 1));
}

template <int kWidth>
inline Sums filterAcross(const Sample* at, __m256i taps) {
  // The shuffles repeat taps 0 and 1, then taps 2 and 3, so each madd adds two products per 32-bit
  // lane.
  return Sums(_mm256_madd_epi16(loadPairs<kWidth>(at - 1), _mm256_shuffle_epi32(taps, 0x00))) +
         Sums(_mm256_madd_epi16(loadPairs<kWidth>(at + 1), _mm256_shuffle_epi32(taps, 0x55)));
}

template <int kWidth>
void filterColumns(Block dst, ConstBlock src, int height, const SeparableFilter filter) {
  const __m256i across = _mm256_broadcastq_epi64(_mm_loadu_si64(filter.across.data()));
  const __m128i min = _mm_set1_epi16(filter.range.min), max = _mm_set1_epi16(filter.range.max);
  const auto [down0, down1, down2, down3] = filter.down;
  Sums above = filterAcross<kWidth>(src.row(-1), across);
  Sums own = filterAcross<kWidth>(src.row(0), across);
  Sums below = filterAcross<kWidth>(src.row(1), across);
  for (int y = 0; y < height; ++y) {
    const Sums last = filterAcross<kWidth>(src.row(y + 2), across);
    const Sums sum = above * int{down0} + own * int{down1} + below * int{down2} + last * int{down3};
    // Adding sum >> 31, which is -1 for negative sums, rounds ties away from zero. With shift 4,
    // 24 gives 32 >> 4 = 2 and -24 gives -17 >> 4 = -2. The shift must be at least 1.
    const auto rounded = __m256i((sum + (sum >> 31) + (1 << (filter.shift - 1))) >> filter.shift);
    const __m128i samples = _mm_packs_epi32(_mm256_castsi256_si128(rounded), _mm256_extracti128_si256(rounded, 1));
    rows::storeShort<kWidth>(dst.row(y), _mm_min_epi16(_mm_max_epi16(samples, min), max));
    above = own;
    own = below;
    below = last;
  }
}

void filterSeparably(Block dst, ConstBlock src, BlockSize size, const SeparableFilter& filter) {
  if (size.width == 4) return filterColumns<4>(dst, src, size.height, filter);
  // Widths other than 4 must be multiples of 8. Each column reads source samples from its
  // neighbours, so dst must not overlap src.
  for (int x = 0; x < size.width; x += 8) filterColumns<8>(dst.offset(x, 0), src.offset(x, 0), size.height, filter);
}

QUARVEL_END_AVX2

}  // namespace

const SeparableKernel kAvx2SeparableKernel = filterSeparably;

}  // namespace quarvel

#endif
