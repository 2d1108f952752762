#pragma once

#include <array>

#include "common/base/block.h"
#include "common/dsp/block_size.h"
#include "common/dsp/cpu.h"

namespace quarvel {

inline constexpr int kFilterReachBefore = 2;
inline constexpr int kFilterReachAfter = 3;

// Where a sample of the half-sample grid lies, relative to the full sample above and to the left of it.
enum HalfSamplePhase { kFullSample, kHorizontalHalf, kVerticalHalf, kCentreHalf, kHalfSamplePhases };

// A point of the half-sample grid, counted from a full sample.
struct GridPoint {
  HalfSamplePhase phase;
  int dx;
  int dy;

  constexpr bool operator==(const GridPoint&) const = default;
};

// A quarter sample is the rounded average of two points, which coincide if it lies on the grid itself.
struct GridPair {
  GridPoint first;
  GridPoint second;
};

// Fractions are numbered xFrac + 4 * yFrac.
inline constexpr int kQuarterFractions = 16;
using QuarterSampleRule = std::array<GridPair, kQuarterFractions>;

// The points by their letters in Figure 8-4 of H.264; N is the full sample diagonally below G.
namespace grid {
inline constexpr GridPoint G{kFullSample, 0, 0}, H{kFullSample, 1, 0}, M{kFullSample, 0, 1}, N{kFullSample, 1, 1};
inline constexpr GridPoint b{kHorizontalHalf, 0, 0}, s{kHorizontalHalf, 0, 1};
inline constexpr GridPoint h{kVerticalHalf, 0, 0}, m{kVerticalHalf, 1, 0};
inline constexpr GridPoint j{kCentreHalf, 0, 0};

// clang-format off
inline constexpr QuarterSampleRule kStandardRule{{
    {G, G}, {G, b}, {b, b}, {b, H},
    {G, h}, {b, h}, {b, j}, {b, m},
    {h, h}, {h, j}, {j, j}, {m, j},
    {h, M}, {s, h}, {s, j}, {s, m}}};

inline constexpr QuarterSampleRule kRcdoRule{{
    {G, G}, {G, b}, {b, b}, {b, H},
    {G, h}, {b, h}, {G, m}, {b, m},
    {h, h}, {b, M}, {j, j}, {s, H},
    {h, M}, {s, h}, {h, N}, {s, m}}};
// clang-format on
}  // namespace grid

// The unrounded half sample between at[0] and at[step].
template <class T>
constexpr int sixTap(const T* at, ptrdiff_t step) {
  return 20 * (at[0] + at[step]) - 5 * (at[-step] + at[2 * step]) + at[-2 * step] + at[3 * step];
}

// The unrounded chroma sample, 64 times too large.
constexpr int eighthSample(const Sample* at, ptrdiff_t stride, int xFrac, int yFrac) {
  return (8 - yFrac) * ((8 - xFrac) * at[0] + xFrac * at[1]) +
         yFrac * ((8 - xFrac) * at[stride] + xFrac * at[stride + 1]);
}

// The filters of H.264 clause 8.4.2.2 on samples of 0 to `max`. The tables are indexed by widthIndex().
struct InterpolationKernels {
  using Luma = void (*)(Block dst, ConstBlock src, int height, int max);
  using Chroma = void (*)(const Planes& dst, const ConstPlanes& src, int height, int xFrac, int yFrac);  // Cb and Cr

  std::array<std::array<Luma, kQuarterFractions>, kBlockWidths> luma;  // no width 2
  std::array<Chroma, kBlockWidths - 1> chroma;
};

const InterpolationKernels& interpolationKernels(int bitDepth, CpuLevel level = bestCpuLevel());

}  // namespace quarvel
