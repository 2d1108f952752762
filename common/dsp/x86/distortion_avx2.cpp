#include <algorithm>
#include <cstring>

#include "common/dsp/distortion.h"
#include "common/dsp/x86/avx2.h"

#if QUARVEL_X86

QUARVEL_BEGIN_AVX2

namespace quarvel {
namespace {

constexpr int kLanes = 16;

inline __m256i load16(const void* samples) { return _mm256_loadu_si256(static_cast<const __m256i*>(samples)); }

// The first Width samples, repeated over the register.
template <int Width>
inline __m256i loadRepeated(const Sample* samples) {
  if constexpr (Width == 16) return load16(samples);
  if constexpr (Width == 8)
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(samples)));
  int64_t four;
  std::memcpy(&four, samples, sizeof four);
  return _mm256_set1_epi64x(four);
}

// Width samples from each of 16 / Width places, side by side.
template <int Width>
inline __m256i loadSideBySide(const Sample* const* places, ptrdiff_t offset) {
  const __m256i first = loadRepeated<Width>(places[0] + offset);
  if constexpr (Width == 16) return first;
  if constexpr (Width == 8) return _mm256_blend_epi32(first, loadRepeated<8>(places[1] + offset), 0xF0);
  const __m256i low = _mm256_blend_epi32(first, loadRepeated<4>(places[1] + offset), 0xCC);
  const __m256i high =
      _mm256_blend_epi32(loadRepeated<4>(places[2] + offset), loadRepeated<4>(places[3] + offset), 0xCC);
  return _mm256_blend_epi32(low, high, 0xF0);
}

// Sixteen samples of a block, from row y on.
template <int Width>
inline __m256i loadRows(ConstBlock block, int y) {
  const Sample* const rows[] = {block.row(y), block.row(y + 1), block.row(y + 2), block.row(y + 3)};
  return loadSideBySide<Width>(rows, 0);
}

inline __m256i widen(__m256i sums) { return _mm256_madd_epi16(sums, _mm256_set1_epi16(1)); }

inline uint32_t addLanes(__m256i sums) {
  __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
  return _mm_cvtsi128_si32(_mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1)));
}

// The two horizontal stages for two rows of four tiles. The last one is |a + b| + |a - b| = 2 max(|a|, |b|), which
// also does the halving. Within each half of the result, 32-bit lanes 0 and 2 belong to one tile, 1 and 3 to the other.
inline __m256i finishHadamard(__m256i upper, __m256i lower) {
  const __m256 a = _mm256_castsi256_ps(upper), b = _mm256_castsi256_ps(lower);
  const __m256i left = _mm256_castps_si256(_mm256_shuffle_ps(a, b, 0x88));
  const __m256i right = _mm256_castps_si256(_mm256_shuffle_ps(a, b, 0xDD));
  const __m256i sum = _mm256_abs_epi16(_mm256_add_epi16(left, right));
  const __m256i difference = _mm256_abs_epi16(_mm256_sub_epi16(left, right));
  return widen(_mm256_max_epi16(_mm256_blend_epi16(sum, _mm256_slli_epi32(difference, 16), 0xAA),
                                _mm256_blend_epi16(_mm256_srli_epi32(sum, 16), difference, 0xAA)));
}

// Measures four tiles that lie side by side in four rows of differences; 32-bit lanes 2t and 2t + 1 sum up to tile t.
template <Metric M>
inline __m256i measureTiles(const __m256i (&d)[4]) {
  if constexpr (M == Metric::Sad) {
    return widen(_mm256_add_epi16(_mm256_add_epi16(_mm256_abs_epi16(d[0]), _mm256_abs_epi16(d[1])),
                                  _mm256_add_epi16(_mm256_abs_epi16(d[2]), _mm256_abs_epi16(d[3]))));
  }
  if constexpr (M == Metric::Sse) {
    return _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(d[0], d[0]), _mm256_madd_epi16(d[1], d[1])),
                            _mm256_add_epi32(_mm256_madd_epi16(d[2], d[2]), _mm256_madd_epi16(d[3], d[3])));
  }
  const __m256i s01 = _mm256_add_epi16(d[0], d[1]), d01 = _mm256_sub_epi16(d[0], d[1]);
  const __m256i s23 = _mm256_add_epi16(d[2], d[3]), d23 = _mm256_sub_epi16(d[2], d[3]);
  const __m256i sums = _mm256_add_epi32(finishHadamard(_mm256_add_epi16(s01, s23), _mm256_sub_epi16(s01, s23)),
                                        finishHadamard(_mm256_add_epi16(d01, d23), _mm256_sub_epi16(d01, d23)));
  return _mm256_shuffle_epi32(sums, 0xD8);
}

template <Metric M, int Width, int Height>
inline Distortion measureBySamples(ConstBlock target, ConstBlock prediction) {
  __m256i sums = _mm256_setzero_si256();
#pragma GCC unroll 16
  for (int y = 0; y < Height; y += kLanes / Width) {
    const __m256i d = _mm256_sub_epi16(loadRows<Width>(target, y), loadRows<Width>(prediction, y));
    sums = _mm256_add_epi32(sums, M == Metric::Sad ? widen(_mm256_abs_epi16(d)) : _mm256_madd_epi16(d, d));
  }
  return addLanes(sums);
}

// Stands the bands of four rows of a narrow block side by side; a block too small to fill the register is repeated.
template <int Width, int Height>
inline Distortion measureHadamard(ConstBlock target, ConstBlock prediction) {
  constexpr int kSlots = kLanes / Width;
  constexpr int kBands = std::min(kSlots, Height / 4);
  __m256i sums = _mm256_setzero_si256();
  for (int top = 0; top < Height; top += 4 * kBands) {
    const Sample* targets[4];
    const Sample* predictions[4];
    for (int slot = 0; slot < 4; ++slot) {
      targets[slot] = target.row(top + 4 * (slot % kBands));
      predictions[slot] = prediction.row(top + 4 * (slot % kBands));
    }
    __m256i d[4];
    for (int y = 0; y < 4; ++y) {
      d[y] = _mm256_sub_epi16(loadSideBySide<Width>(targets, y * target.stride),
                              loadSideBySide<Width>(predictions, y * prediction.stride));
    }
    sums = _mm256_add_epi32(sums, measureTiles<Metric::Hadamard>(d));
  }
  return addLanes(sums) / (kSlots / kBands);
}

// Measures 16 / Width predictions of a batch side by side.
template <Metric M, int Width, int Height, bool Averaged>
inline __m256i measureSideBySide(ConstBlock target, const PredictionBatch& batch, int first) {
  __m256i sums = _mm256_setzero_si256();
  for (int top = 0; top < Height; top += 4) {
    __m256i d[4];
    for (int y = 0; y < 4; ++y) {
      const ptrdiff_t offset = (top + y) * batch.stride;
      __m256i prediction = loadSideBySide<Width>(&batch.first[first], offset);
      if (Averaged) prediction = _mm256_avg_epu16(prediction, loadSideBySide<Width>(&batch.second[first], offset));
      d[y] = _mm256_sub_epi16(loadRepeated<Width>(target.row(top + y)), prediction);
    }
    sums = _mm256_add_epi32(sums, measureTiles<M>(d));
  }
  return sums;
}

// The positions on one axis of a window whose vector difference alone costs at most `budget`, or a few more.
struct AffordableSpan {
  int begin = 0;
  int end = 0;

  AffordableSpan(int64_t budget, int64_t rateFactor, int firstDifference, int positions) {
    if (budget < 0) return;
    const int64_t bits = ((budget + 1) << 16) / std::max<int64_t>(rateFactor, 1);
    const int reach = (1 << std::min<int64_t>((std::max<int64_t>(bits, 1) - 1) / 2, 20)) - 1;
    begin = std::max(0, (3 - reach - firstDifference) >> 2);
    end = std::min(positions, ((reach - firstDifference) >> 2) + 1);
  }
};

// vectorDifferenceBits of eight differences: a float's exponent gives the bit width.
inline __m256i differenceBits(int first, __m256i steps) {
  const __m256i magnitude = _mm256_abs_epi32(_mm256_add_epi32(_mm256_set1_epi32(first), steps));
  const __m256i code = _mm256_or_si256(_mm256_slli_epi32(magnitude, 1), _mm256_set1_epi32(1));
  const __m256i exponent = _mm256_srli_epi32(_mm256_castps_si256(_mm256_cvtepi32_ps(code)), 23);
  return _mm256_sub_epi32(_mm256_slli_epi32(exponent, 1), _mm256_set1_epi32(2 * 127 - 1));
}

// Lower bounds of the horizontal rate at sixteen neighbouring positions.
inline __m256i columnRates(int firstDifference, int64_t rateFactor) {
  const __m256i bits =
      _mm256_packus_epi32(differenceBits(firstDifference, _mm256_setr_epi32(0, 4, 8, 12, 32, 36, 40, 44)),
                          differenceBits(firstDifference, _mm256_setr_epi32(16, 20, 24, 28, 48, 52, 56, 60)));
  const auto factor = static_cast<int16_t>(std::min<int64_t>(rateFactor >> 8, UINT16_MAX));
  return _mm256_mulhi_epu16(_mm256_slli_epi16(bits, 8), _mm256_set1_epi16(factor));
}

// Two bits for each lane that does not exceed the limit.
inline uint32_t lanesWithin(__m256i values, int64_t limit) {
  const __m256i limits = _mm256_set1_epi16(static_cast<int16_t>(std::min<int64_t>(limit, UINT16_MAX)));
  return _mm256_movemask_epi8(_mm256_cmpeq_epi16(_mm256_min_epu16(values, limits), values));
}

// Screens sixteen positions of a row at a time with lower bounds of their cost, and measures only what passes. The
// difference of two tiles' sums is such a bound of their SAD; wrapping and saturating can only lower it.
template <int Width, int Height>
class PrunedSearch {
 public:
  PrunedSearch(const WindowSearch& search, WindowMatch known) : m_cSearch(search), m_cBest(known) {
    for (int tile = 0; tile < kTiles; ++tile) {
      const __m256i samples = loadRows<4>(search.target.offset(tileX(tile), 0), tileY(tile));
      m_acTargetSums[tile] = _mm256_set1_epi16(static_cast<int16_t>(addLanes(widen(samples))));
    }
  }

  WindowMatch run() {
    const AffordableSpan columns(m_cBest.cost - rateOf(0), m_cSearch.rateFactor, m_cSearch.firstDifferenceX,
                                 m_cSearch.columns);
    for (int column = columns.begin; column < columns.end; column += kLanes) {
      searchStrip(column, std::min(kLanes, columns.end - column));
    }
    return m_cBest;
  }

 private:
  static constexpr int kTiles = Width * Height / 16;
  static constexpr int tileX(int tile) { return 4 * tile % Width; }
  static constexpr int tileY(int tile) { return 4 * tile / Width * 4; }

  int64_t rateOf(int difference) const { return vectorDifferenceBits(difference) * m_cSearch.rateFactor >> 16; }

  void searchStrip(int column, int count) {
    const int firstDifference = m_cSearch.firstDifferenceX + 4 * column;
    const int nearest = std::clamp(0, firstDifference, firstDifference + 4 * (count - 1));
    const AffordableSpan rows(m_cBest.cost - rateOf(nearest), m_cSearch.rateFactor, m_cSearch.firstDifferenceY,
                              m_cSearch.rows);
    const __m256i rates = columnRates(firstDifference, m_cSearch.rateFactor);
    const uint32_t inside = 0x55555555u >> 2 * (kLanes - count);
    for (int row = rows.begin; row < rows.end; ++row) {
      const int64_t budget = std::max<int64_t>(m_cBest.cost - rateOf(m_cSearch.firstDifferenceY + 4 * row), 0);
      uint32_t passed = inside & lanesWithin(addSumDifferences(rates, column, row), budget);
      if (kTiles <= 2 && passed) passed &= lanesWithin(addSampleDifferences(rates, column, row), budget);
      for (; passed; passed &= passed - 1) measure(column + std::countr_zero(passed) / 2, row);
    }
  }

  __m256i addSumDifferences(__m256i bounds, int column, int row) const {
#pragma GCC unroll 16
    for (int tile = 0; tile < kTiles; ++tile) {
      const __m256i sums = load16(&m_cSearch.sums.at(column + tileX(tile), row + tileY(tile)));
      bounds = _mm256_adds_epu16(bounds, _mm256_abs_epi16(_mm256_sub_epi16(m_acTargetSums[tile], sums)));
    }
    return bounds;
  }

  __m256i addSampleDifferences(__m256i bounds, int column, int row) const {
    for (int y = 0; y < Height; ++y) {
      __m256i sums = _mm256_setzero_si256();
      for (int x = 0; x < Width; ++x) {
        const __m256i samples = load16(&m_cSearch.reference.at(column + x, row + y));
        sums = _mm256_add_epi16(
            sums, _mm256_abs_epi16(_mm256_sub_epi16(_mm256_set1_epi16(m_cSearch.target.at(x, y)), samples)));
      }
      bounds = _mm256_adds_epu16(bounds, sums);
    }
    return bounds;
  }

  void measure(int column, int row) {
    const Distortion sad =
        measureBySamples<Metric::Sad, Width, Height>(m_cSearch.target, m_cSearch.reference.offset(column, row));
    const WindowMatch match = {sad + m_cSearch.rateAt(column, row), row, column};
    if (match.cost <= m_cBest.cost && match < m_cBest) m_cBest = match;
  }

  const WindowSearch m_cSearch;
  WindowMatch m_cBest;
  __m256i m_acTargetSums[kTiles];
};

template <Metric M, int Width, int Height>
struct Avx2Kernels {
  static Distortion single(ConstBlock target, ConstBlock prediction) {
    if constexpr (M == Metric::Hadamard) return measureHadamard<Width, Height>(target, prediction);
    return measureBySamples<M, Width, Height>(target, prediction);
  }

  template <bool Averaged>
  static void batch(ConstBlock target, const PredictionBatch& batch, BatchDistortions& distortions) {
    for (int first = 0; first < PredictionBatch::kSize; first += kLanes / Width) {
      const __m256i sums = measureSideBySide<M, Width, Height, Averaged>(target, batch, first);
      const __m256i lowLanes = _mm256_blend_epi32(sums, _mm256_setzero_si256(), 0xAA);
      __m256i tiles = _mm256_add_epi64(lowLanes, _mm256_srli_epi64(sums, 32));
      if constexpr (Width == 4) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(&distortions[first]), tiles);
      } else if constexpr (Width == 8) {
        tiles = _mm256_permute4x64_epi64(_mm256_add_epi64(tiles, _mm256_srli_si256(tiles, 8)), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&distortions[first]), _mm256_castsi256_si128(tiles));
      } else {
        distortions[first] = addLanes(sums);
      }
    }
  }

  static WindowMatch searchWindow(const WindowSearch& search, WindowMatch known) {
    return PrunedSearch<Width, Height>(search, known).run();
  }
};

}  // namespace
}  // namespace quarvel

QUARVEL_END_AVX2

namespace quarvel {

const DistortionKernels& distortionKernelsAvx2() {
  static constexpr DistortionKernels kKernels = makeDistortionKernels<Avx2Kernels>();
  return kKernels;
}

}  // namespace quarvel

#endif
