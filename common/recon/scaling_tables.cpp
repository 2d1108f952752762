/*
 * Builds the factor tables for quantising and scaling 4x4 and 8x8 coefficients, and combines
 * weights with them at run time. The tables are written as a few values per QP remainder, one for
 * each class of positions, which expand spreads over the block row by row. ScalingMatrix::assign
 * then multiplies its weights by the norm-adjust table of its size to get levelScale.
 */
#include "common/recon/scaling_tables.h"

#include <algorithm>

namespace quarvel {
namespace {

// Class 0 has row and column both even, class 1 both odd, and class 2 one of each.
constexpr int positionClass4x4(int row, int column) { return (row & 1) == (column & 1) ? row & 1 : 2; }

constexpr int positionClass8x8(int row, int column) {
  // The pattern repeats every four positions: row 5, column 6 is looked up at [1][2] and belongs
  // to class 5.
  constexpr int kClasses[4][4] = {{0, 3, 4, 3}, {3, 1, 5, 1}, {4, 5, 2, 5}, {3, 1, 5, 1}};
  return kClasses[row & 3][column & 3];
}

template <int kSize, int kClasses>
constexpr FactorTable<kSize * kSize> expand(const int (&byClass)[kQpPeriod][kClasses]) {
  FactorTable<kSize * kSize> table{};
  for (int rem = 0; rem < kQpPeriod; ++rem) {
    for (int i = 0; i < kSize * kSize; ++i) {
      table[rem][i] = byClass[rem][(kSize == 4 ? positionClass4x4 : positionClass8x8)(i / kSize, i % kSize)];
    }
  }
  return table;
}

template <int kSize>
constexpr std::array<int32_t, kSize * kSize> outerProduct(const int (&gains)[kSize]) {
  std::array<int32_t, kSize * kSize> table{};
  for (int i = 0; i < kSize * kSize; ++i) table[i] = gains[i / kSize] * gains[i % kSize];
  return table;
}

template <int kCount>
const FactorTable<kCount>& normAdjust() {
  if constexpr (kCount == 16) {
    return kNormAdjust4x4;
  } else {
    return kNormAdjust8x8;
  }
}

}  // namespace

alignas(32) constexpr FactorTable<16> kNormAdjust4x4 =
    expand<4>({{10, 16, 13}, {11, 18, 14}, {13, 20, 16}, {14, 23, 18}, {16, 25, 20}, {18, 29, 23}});

alignas(32) constexpr FactorTable<64> kNormAdjust8x8 = expand<8>({{20, 18, 32, 19, 25, 24},
                                                                  {22, 19, 35, 21, 28, 26},
                                                                  {26, 23, 42, 24, 33, 31},
                                                                  {28, 25, 45, 26, 35, 33},
                                                                  {32, 28, 51, 30, 40, 38},
                                                                  {36, 32, 58, 34, 46, 43}});

// Quantisation factor, norm adjustment and forward gain multiply to about 1 << 21 at each
// position: 13107 * 10 * 16 = 2097120 and 5243 * 16 * 25 = 2097200. A change to one of the three
// tables upsets this balance.
alignas(32) constexpr FactorTable<16> kQuantFactors4x4 = expand<4>({{13107, 5243, 8066},
                                                                    {11916, 4660, 7490},
                                                                    {10082, 4194, 6554},
                                                                    {9362, 3647, 5825},
                                                                    {8192, 3355, 5243},
                                                                    {7282, 2893, 4559}});

// Here the same product is about 1 << 24, for example 13107 * 20 * 64 = 16776960.
alignas(32) constexpr FactorTable<64> kQuantFactors8x8 = expand<8>({{13107, 11428, 20972, 12222, 16777, 15481},
                                                                    {11916, 10826, 19174, 11058, 14980, 14290},
                                                                    {10082, 8943, 15978, 9675, 12710, 11985},
                                                                    {9362, 8228, 14913, 8931, 11984, 11259},
                                                                    {8192, 7346, 13159, 7740, 10486, 9777},
                                                                    {7282, 6428, 11570, 6830, 9118, 8640}});

constexpr std::array<int32_t, 16> kForwardGain4x4 = outerProduct({4, 5, 4, 5});
constexpr std::array<int32_t, 64> kForwardGain8x8 = outerProduct({8, 9, 5, 9, 8, 9, 5, 9});

template <int kCount>
void ScalingMatrix<kCount>::assign(const uint8_t* newWeights) {
  std::array<uint8_t, kCount> wanted;
  wanted.fill(kFlatWeight);
  // Null selects the flat weights filled in above; otherwise kCount weights must be readable.
  if (newWeights) std::copy_n(newWeights, kCount, wanted.begin());
  // Unchanged weights keep the levelScale computed for them earlier.
  if (wanted == weights) return;
  weights = wanted;
  // The values decide, so a list passed in with nothing but flat weights counts as flat too.
  flat = std::ranges::count(weights, kFlatWeight) == kCount;
  for (int rem = 0; rem < kQpPeriod; ++rem) {
    // In a 4x4 matrix, weight 16 at remainder 0 and position 0 gives 16 * 10 = 160.
    for (int i = 0; i < kCount; ++i) levelScale[rem][i] = weights[i] * normAdjust<kCount>()[rem][i];
  }
}

// The body of assign is visible only here, so both sizes are instantiated for other source files
// to link against.
template struct ScalingMatrix<16>;
template struct ScalingMatrix<64>;

}  // namespace quarvel
