/*
 * Measures how far predictions are from a target block, as SAD, SSE or Hadamard sums, and finds
 * the best match in a search window. Narrow blocks are packed side by side to fill registers of
 * sixteen samples, be it with several rows, several bands of rows or several predictions. The
 * window search screens positions with cheap lower bounds of their cost and measures those that
 * pass with PackedTarget; the pattern search rules positions out by their place and rate.
 * Avx2Kernels gives these functions the form that makeDistortionKernels takes, and
 * distortionKernelsAvx2 hands out the table.
 */
#include <algorithm>
#include <cstring>
#include <utility>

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
  // The loads repeat their samples over the register, so these are already in every place and
  // blending alone picks one place from each: 0xCC takes the upper 64 bits of each half, 0xF0 the
  // upper half.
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

// Adds neighbouring lanes into 32 bits. The lanes count as signed, so a sum must stay below 32768.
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
  // `left` gets the first two columns of each tile and `right` the last two, so that one addition
  // and one subtraction do a stage for both rows.
  const __m256i left = _mm256_castps_si256(_mm256_shuffle_ps(a, b, 0x88));
  const __m256i right = _mm256_castps_si256(_mm256_shuffle_ps(a, b, 0xDD));
  const __m256i sum = _mm256_abs_epi16(_mm256_add_epi16(left, right));
  const __m256i difference = _mm256_abs_epi16(_mm256_sub_epi16(left, right));
  // Pairs neighbouring lanes for the maximum: even lanes compare the two sums, odd lanes the two
  // differences. For a = 5 and b = -3, |2| + |8| = 10 is twice the maximum 5, which is left
  // undoubled.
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
  // These are the vertical stages. The order of the four resulting rows does not matter, as their
  // absolute values are added up.
  const __m256i s01 = _mm256_add_epi16(d[0], d[1]), d01 = _mm256_sub_epi16(d[0], d[1]);
  const __m256i s23 = _mm256_add_epi16(d[2], d[3]), d23 = _mm256_sub_epi16(d[2], d[3]);
  const __m256i sums = _mm256_add_epi32(finishHadamard(_mm256_add_epi16(s01, s23), _mm256_sub_epi16(s01, s23)),
                                        finishHadamard(_mm256_add_epi16(d01, d23), _mm256_sub_epi16(d01, d23)));
  // Brings lanes 0 and 2 of each half together, as finishHadamard leaves the parts of a tile
  // there.
  return _mm256_shuffle_epi32(sums, 0xD8);
}

template <int Width, int Height>
inline Distortion measureSse(ConstBlock target, ConstBlock prediction) {
  __m256i sums = _mm256_setzero_si256();
#pragma GCC unroll 16
  for (int y = 0; y < Height; y += kLanes / Width) {
    const __m256i d = _mm256_sub_epi16(loadRows<Width>(target, y), loadRows<Width>(prediction, y));
    sums = _mm256_add_epi32(sums, _mm256_madd_epi16(d, d));
  }
  return addLanes(sums);
}

// Stands the bands of four rows of a narrow block side by side; a block too small to fill the register is repeated.
template <int Width, int Height>
inline Distortion measureHadamard(ConstBlock target, ConstBlock prediction) {
  constexpr int kSlots = kLanes / Width;
  // A 4x8 block has four slots but two bands, so both bands are measured twice and the sum is
  // halved at the end.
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
  int begin = 0;  // a multiple of the step
  int end = 0;

  // Turns a budget into bits, the bits into the largest difference they can code, and that into
  // positions, which lie four units apart. Five bits reach 3; with a first difference of -10 this
  // leaves positions 2 and 3, at -2 and 2. The span may be empty.
  AffordableSpan(int64_t budget, float bitsPerCost, int firstDifference, int positions, int step) {
    constexpr float kMostBits = 41;
    // Because a rate is rounded down, bits fit the budget as long as their exact cost is below
    // budget + 1; the 0.01 errs towards more bits. The upper limit keeps the shift below at 20 or
    // less.
    const auto bits =
        static_cast<int>(std::clamp(static_cast<float>(budget + 1) * bitsPerCost + 0.01f, 1.f, kMostBits));
    const int reach = (1 << (bits - 1) / 2) - 1;
    begin = std::max(0, (3 - reach - firstDifference) >> 2);
    if (step > 1) begin = divideRoundingUp(begin, step) * step;
    end = std::min(positions, ((reach - firstDifference) >> 2) + 1);
  }
};

// vectorDifferenceBits of eight differences: a float's exponent gives the bit width.
inline __m256i differenceBits(int first, __m256i steps) {
  const __m256i magnitude = _mm256_abs_epi32(_mm256_add_epi32(_mm256_set1_epi32(first), steps));
  // The result is 2 * floor(log2(2 * |d| + 1)) + 1: 1 bit for 0, 3 for 1, 5 for 2 and 3.
  // Subtracting 2 * 127 - 1 removes the doubled exponent bias and adds the 1.
  const __m256i code = _mm256_or_si256(_mm256_slli_epi32(magnitude, 1), _mm256_set1_epi32(1));
  const __m256i exponent = _mm256_srli_epi32(_mm256_castps_si256(_mm256_cvtepi32_ps(code)), 23);
  return _mm256_sub_epi32(_mm256_slli_epi32(exponent, 1), _mm256_set1_epi32(2 * 127 - 1));
}

// Lower bounds of the rates of that many bits, in 16-bit lanes.
inline __m256i leastRates(__m256i bits, int64_t rateFactor) {
  // Dropping the low 8 bits of the factor and capping it can only make the product smaller. A
  // factor of 200000 becomes 781, and 5 bits then give 5 * 256 * 781 >> 16 = 15.
  const auto factor = static_cast<int16_t>(std::min<int64_t>(rateFactor >> 8, UINT16_MAX));
  return _mm256_mulhi_epu16(_mm256_slli_epi16(bits, 8), _mm256_set1_epi16(factor));
}

// Of the horizontal differences at sixteen neighbouring positions.
inline __m256i columnBits(int firstDifference) {
  // Packing works within each half, hence the interleaved order of the steps; the result runs from
  // 0 to 60 in lane order.
  return _mm256_packus_epi32(differenceBits(firstDifference, _mm256_setr_epi32(0, 4, 8, 12, 32, 36, 40, 44)),
                             differenceBits(firstDifference, _mm256_setr_epi32(16, 20, 24, 28, 48, 52, 56, 60)));
}

// Two bits for each lane that does not exceed the limit.
inline uint32_t lanesWithin(__m256i values, __m256i limits) {
  // A value that equals the smaller of the two is within the limit; AVX2 has no unsigned
  // comparison of its own.
  return _mm256_movemask_epi8(_mm256_cmpeq_epi16(_mm256_min_epu16(values, limits), values));
}

// The target of a search without gaps between its rows, so that it loads in whole registers.
template <int Width, int Height>
class PackedTarget {
 public:
  explicit PackedTarget(ConstBlock target) {
    for (int y = 0; y < Height; y += kLanes / Width) m_acRows[y * Width / kLanes] = loadRows<Width>(target, y);
  }

  // Eight registers of absolute differences add up within 16 bits.
  [[gnu::always_inline]] int getSad(ConstBlock prediction) const {
    __m256i sums[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
#pragma GCC unroll 16
    for (int i = 0; i < kRegisters; ++i) {
      const __m256i d = _mm256_sub_epi16(m_acRows[i], loadRows<Width>(prediction, i * kLanes / Width));
      // The second sum takes registers 8 to 15, which only blocks of more than 128 samples have.
      sums[i / 8] = _mm256_add_epi16(sums[i / 8], _mm256_abs_epi16(d));
    }
    return addLanes(kRegisters > 8 ? _mm256_add_epi32(widen(sums[0]), widen(sums[1])) : widen(sums[0]));
  }

 private:
  static constexpr int kRegisters = Width * Height / kLanes;

  __m256i m_acRows[kRegisters];
};

// Screens sixteen positions of a row at a time with lower bounds of their cost, and measures only what passes. The
// difference of two tiles' sums is such a bound of their SAD; wrapping and saturating can only lower it.
template <int Width, int Height, int Step>
class PrunedSearch {
 public:
  // A rate factor of 0 counts as 1 in the bits per cost, which avoids a division by zero and
  // leaves the spans wide.
  PrunedSearch(const WindowSearch& search, WindowMatch known)
      : m_cSearch(search),
        m_cTarget(search.target),
        m_fBitsPerCost(65536.f / static_cast<float>(std::max<int64_t>(search.rateFactor, 1))),
        m_cBest(known) {
    for (int tile = 0; tile < kTiles; ++tile) {
      const __m256i samples = loadRows<4>(search.target.offset(tileX(tile), 0), tileY(tile));
      m_acTargetSums[tile] = _mm256_set1_epi16(static_cast<int16_t>(addLanes(widen(samples))));
    }
  }

  [[gnu::always_inline]] WindowMatch run() {
    // The strips start 16 columns apart for step 1 and 18 for step 3, so that their first lane is
    // again a multiple of the step.
    constexpr int kStripWidth = divideRoundingUp(kLanes, Step) * Step;
    // The row difference costs at least the rate of 0, so the columns cannot spend that part.
    const AffordableSpan columns(m_cBest.cost - rateOf(0), m_fBitsPerCost, m_cSearch.firstDifferenceX,
                                 m_cSearch.columns, Step);
    for (int column = columns.begin; column < columns.end; column += kStripWidth) {
      searchStrip(column, std::min(kLanes, columns.end - column));
    }
    return m_cBest;
  }

 private:
  struct ScreenedRow {
    int row;
    uint32_t lanes;
  };

  static constexpr int kBandRows = 20;
  static constexpr int kTiles = Width * Height / 16;
  static constexpr int kFirstTiles = kTiles <= 4 ? kTiles : kTiles * 3 / 8;  // often enough to reject a whole row
  // With width 16, tile 6 lies at x = 24 % 16 = 8 and y = 24 / 16 * 4 = 4.
  static constexpr int tileX(int tile) { return 4 * tile % Width; }
  static constexpr int tileY(int tile) { return 4 * tile / Width * 4; }

  int64_t rateOf(int difference) const { return vectorDifferenceBits(difference) * m_cSearch.rateFactor >> 16; }

  [[gnu::always_inline]] void searchStrip(int column, int count) {
    // The masks of lanesWithin have two bits for a lane, and one of them is kept for each lane to
    // be visited: lanes 0 to 15, or 0, 3, 6, 9, 12 and 15.
    constexpr uint32_t kVisitedLanes = Step == 1 ? 0x55555555 : 0x41041041;
    const int firstDifference = m_cSearch.firstDifferenceX + 4 * column;
    // The value closest to zero between the strip's ends gives a column rate that may be lower
    // than the real ones but never higher.
    const int nearest = std::clamp(0, firstDifference, firstDifference + 4 * (count - 1));
    const AffordableSpan rows(m_cBest.cost - rateOf(nearest), m_fBitsPerCost, m_cSearch.firstDifferenceY,
                              m_cSearch.rows, Step);
    const __m256i columnRates = leastRates(columnBits(firstDifference), m_cSearch.rateFactor);
    // Drops the lanes beyond the span. The count is 1 to 16, so the shift stays below 32.
    const uint32_t inside = kVisitedLanes & UINT32_MAX >> 2 * (kLanes - count);

    // Each screen lists the rows of a band that pass, rather than branching on what cannot be foreseen.
    for (int top = rows.begin; top < rows.end; top += kBandRows * Step) {
      // Costs beyond 16 bits are capped to the value at which the sums saturate, so a saturated
      // lane still passes. The bound is renewed for each band, since measuring may have lowered
      // the best cost.
      const __m256i bound = _mm256_set1_epi16(static_cast<int16_t>(std::min<int64_t>(m_cBest.cost, UINT16_MAX)));
      ScreenedRow band[kBandRows];
      int passed = 0;
      for (int row = top; row < std::min(rows.end, top + kBandRows * Step); row += Step) {
        const __m256i partial = addSumDifferences<0, kFirstTiles>(addRowRate(columnRates, row), column, row);
        if (kFirstTiles < kTiles && !(inside & lanesWithin(partial, bound))) continue;
        band[passed] = {row, inside & lanesWithin(addSumDifferences<kFirstTiles, kTiles>(partial, column, row), bound)};
        passed += band[passed].lanes != 0;
      }
      // The sums of one or two tiles are a loose bound, so real sample differences come next. The
      // list is filtered in place: the write position starts at 0 again and never overtakes the
      // read position.
      if constexpr (kTiles <= 2 && Step == 1) {
        for (const ScreenedRow screened : std::span(band, std::exchange(passed, 0))) {
          band[passed] = {screened.row,
                          screened.lanes & lanesWithin(addSampleDifferences(addRowRate(columnRates, screened.row),
                                                                            column, screened.row),
                                                       bound)};
          passed += band[passed].lanes != 0;
        }
      }
      for (const ScreenedRow& screened : std::span(band, passed)) {
        // A lane has two bits in the mask, hence the division by 2; each round clears the lowest
        // bit that is set.
        for (uint32_t lanes = screened.lanes; lanes; lanes &= lanes - 1)
          measure(column + std::countr_zero(lanes) / 2, screened.row);
      }
    }
  }

  __m256i addRowRate(__m256i rates, int row) const {
    const int64_t rate = std::min<int64_t>(rateOf(m_cSearch.firstDifferenceY + 4 * row), UINT16_MAX);
    return _mm256_adds_epu16(rates, _mm256_set1_epi16(static_cast<int16_t>(rate)));
  }

  template <int First, int End>
  __m256i addSumDifferences(__m256i bounds, int column, int row) const {
#pragma GCC unroll 16
    for (int tile = First; tile < End; ++tile) {
      // Loads sixteen positions even if the strip has fewer; `inside` masks the rest out later,
      // but the sums must be readable there.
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

  [[gnu::always_inline]] void measure(int column, int row) {
    const int sad = m_cTarget.getSad(m_cSearch.reference.offset(column, row));
    const WindowMatch match = {sad + m_cSearch.rateAt(column, row), row, column};
    // Equal costs are left to the order of WindowMatch, which is why the bounds must let ties
    // pass.
    if (match.cost <= m_cBest.cost && match < m_cBest) m_cBest = match;
  }

  const WindowSearch m_cSearch;
  const PackedTarget<Width, Height> m_cTarget;
  const float m_fBitsPerCost;
  WindowMatch m_cBest;
  __m256i m_acTargetSums[kTiles];
};

// As unsigned numbers, negative values are huge, so one comparison checks both ends. `end` must be
// at least 1.
inline __m256i isInRange(__m256i values, int end) {
  return _mm256_cmpeq_epi32(_mm256_min_epu32(values, _mm256_set1_epi32(end - 1)), values);
}

// Measures the positions that are inside the window and whose rate alone leaves them a chance.
template <int Width, int Height>
PatternMatch searchPattern(const WindowSearch& search, const SearchPattern& pattern, int64_t knownCost) {
  // A cost with its index below it compares as a match does; the known cost has the lowest.
  constexpr int kIndexBits = 16;
  const PackedTarget<Width, Height> target(search.target);
  const ConstBlock reference = search.reference;
  const __m256i bound = _mm256_set1_epi32(static_cast<int>(std::min<int64_t>(knownCost, INT32_MAX)));
  int64_t best = knownCost << kIndexBits;
  for (int first = 0; first < std::ssize(pattern.x); first += SearchPattern::kGroup) {
    const __m256i columns = _mm256_add_epi32(load16(&pattern.x[first]), _mm256_set1_epi32(pattern.column));
    const __m256i rows = _mm256_add_epi32(load16(&pattern.y[first]), _mm256_set1_epi32(pattern.row));
    const __m256i bits = _mm256_add_epi32(differenceBits(search.firstDifferenceX, _mm256_slli_epi32(columns, 2)),
                                          differenceBits(search.firstDifferenceY, _mm256_slli_epi32(rows, 2)));
    // A strict comparison is enough: a position whose rate equals the known cost could at best
    // tie, and the known match wins ties.
    const __m256i affordable = _mm256_cmpgt_epi32(bound, leastRates(bits, search.rateFactor));
    const __m256i inside = _mm256_and_si256(isInRange(columns, search.columns), isInRange(rows, search.rows));
    alignas(32) int32_t bitsOf[SearchPattern::kGroup], offsetOf[SearchPattern::kGroup];
    _mm256_store_si256(reinterpret_cast<__m256i*>(bitsOf), bits);
    _mm256_store_si256(
        reinterpret_cast<__m256i*>(offsetOf),
        _mm256_add_epi32(_mm256_mullo_epi32(rows, _mm256_set1_epi32(static_cast<int>(reference.stride))), columns));
    for (unsigned left = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_and_si256(affordable, inside))); left;
         left &= left - 1) {
      const int i = std::countr_zero(left);
      const int64_t cost =
          target.getSad({reference.data + offsetOf[i], reference.stride}) + (bitsOf[i] * search.rateFactor >> 16);
      // The index is one higher than the point's, as 0 stands for the known match. A cost of 300
      // at point 4 becomes 300 << 16 | 5, which beats 300 at point 7 but not a known cost of 300.
      best = std::min(best, cost << kIndexBits | (first + i + 1));
    }
  }
  // The index is -1 if no point beat the known cost.
  return {best >> kIndexBits, static_cast<int>(best & ((1 << kIndexBits) - 1)) - 1};
}

template <Metric M, int Width, int Height>
struct Avx2Kernels {
  static Distortion single(ConstBlock target, ConstBlock prediction) {
    if constexpr (M == Metric::Hadamard) return measureHadamard<Width, Height>(target, prediction);
    if constexpr (M == Metric::Sse) return measureSse<Width, Height>(target, prediction);
    return PackedTarget<Width, Height>(target).getSad(prediction);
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
        // Each prediction has two tiles in one half of the register; their sum ends up in 64-bit
        // lanes 0 and 2, which the permutation joins.
        tiles = _mm256_permute4x64_epi64(_mm256_add_epi64(tiles, _mm256_srli_si256(tiles, 8)), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&distortions[first]), _mm256_castsi256_si128(tiles));
      } else {
        distortions[first] = addLanes(sums);
      }
    }
  }

  static WindowMatch searchWindow(const WindowSearch& search, int step, WindowMatch known) {
    // A step other than 1 is treated as 3.
    if (step == 1) return PrunedSearch<Width, Height, 1>(search, known).run();
    return PrunedSearch<Width, Height, 3>(search, known).run();
  }

  static PatternMatch searchAround(const WindowSearch& search, const SearchPattern& pattern, int64_t knownCost) {
    return searchPattern<Width, Height>(search, pattern, knownCost);
  }
};

}  // namespace
}  // namespace quarvel

QUARVEL_END_AVX2

namespace quarvel {

// Lies outside the AVX2 marks, so fetching the table does not itself need AVX2.
const DistortionKernels& distortionKernelsAvx2() {
  static constexpr DistortionKernels kKernels = makeDistortionKernels<Avx2Kernels>();
  return kKernels;
}

}  // namespace quarvel

#endif
