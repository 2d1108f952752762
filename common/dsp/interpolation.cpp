/*
 * Predicts luma blocks at quarter-sample and chroma blocks at eighth-sample offsets with plain C++
 * loops, one template instance for each width and, in luma, each fraction. A luma kernel looks its
 * fraction up in grid::kStandardRule, lets filterGridPoint make one or two blocks of the
 * half-sample grid, and averages them if there are two. makeKernels gathers the instances into a
 * constant table, which interpolationKernels returns unless the AVX2 table fits both the CPU and
 * the bit depth.
 */
#include "common/dsp/interpolation.h"

#include <algorithm>
#include <utility>

#include "common/dsp/x86/recon_avx2.h"

namespace quarvel {
namespace {

// Filters across first, without rounding, and then down over those sums, so that the only rounding
// comes at the end. Each pass has a gain of 20 + 20 - 5 - 5 + 1 + 1 = 32, hence the shift by 10
// for 32 * 32 = 1024.
template <int kWidth>
void filterCentre(Block dst, ConstBlock src, int height, int max) {
  constexpr int kExtraRows = kFilterReachBefore + kFilterReachAfter;
  int32_t sums[(kMbSize + kExtraRows) * kWidth];
  // The pass down reaches two rows above the block and three below it, so a height of 8 needs 13
  // rows of sums. The height may be kMbSize at most.
  for (int y = 0; y < height + kExtraRows; ++y) {
    for (int x = 0; x < kWidth; ++x) sums[y * kWidth + x] = sixTap(&src.at(x, y - kFilterReachBefore), 1);
  }
  for (int y = 0; y < height; ++y) {
    const int32_t* row = sums + (y + kFilterReachBefore) * kWidth;
    for (int x = 0; x < kWidth; ++x) {
      dst.at(x, y) = static_cast<Sample>(clip3(0, max, (sixTap(row + x, kWidth) + 512) >> 10));
    }
  }
}

template <int kWidth>
void filterHalf(Block dst, ConstBlock src, ptrdiff_t step, int height, int max) {
  for (int y = 0; y < height; ++y) {
    // A row of its own tells the compiler that the two blocks do not overlap.
    Sample row[kWidth];
    for (int x = 0; x < kWidth; ++x) {
      row[x] = static_cast<Sample>(clip3(0, max, (sixTap(&src.at(x, y), step) + 16) >> 5));
    }
    std::copy_n(row, kWidth, dst.row(y));
  }
}

template <int kWidth>
void filterGridPoint(Block dst, ConstBlock origin, GridPoint point, int height, int max) {
  const ConstBlock src = origin.offset(point.dx, point.dy);
  switch (point.phase) {
    case kHorizontalHalf: return filterHalf<kWidth>(dst, src, 1, height, max);
    case kVerticalHalf: return filterHalf<kWidth>(dst, src, src.stride, height, max);
    case kCentreHalf: return filterCentre<kWidth>(dst, src, height, max);
    default:
      for (int y = 0; y < height; ++y) std::copy_n(src.row(y), kWidth, dst.row(y));
  }
}

template <int kWidth, int kFraction>
void predictLuma(Block dst, ConstBlock src, int height, int max) {
  constexpr GridPair kPair = grid::kStandardRule[kFraction];
  filterGridPoint<kWidth>(dst, src, kPair.first, height, max);
  if constexpr (kPair.second != kPair.first) {
    // The first point is already in dst, so the second needs its own buffer.
    Sample second[kMbSize * kWidth];
    filterGridPoint<kWidth>({second, kWidth}, src, kPair.second, height, max);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        dst.at(x, y) = static_cast<Sample>((dst.at(x, y) + second[y * kWidth + x] + 1) >> 1);
      }
    }
  }
}

// Reads one column to the right of the block and one row below it even if the fractions are zero.
template <int kWidth>
void predictChroma(const Planes& dst, const ConstPlanes& src, int height, int xFrac, int yFrac) {
  for (int plane : {kCb, kCr}) {
    for (int y = 0; y < height; ++y) {
      Sample row[kWidth];
      for (int x = 0; x < kWidth; ++x) {
        row[x] = static_cast<Sample>((eighthSample(&src[plane].at(x, y), src[plane].stride, xFrac, yFrac) + 32) >> 6);
      }
      std::copy_n(row, kWidth, dst[plane].row(y));
    }
  }
}

template <int... kFractions>
constexpr InterpolationKernels makeKernels(std::integer_sequence<int, kFractions...>) {
  // Width 2 comes first in the luma table and stays null.
  return {{{{}, {predictLuma<4, kFractions>...}, {predictLuma<8, kFractions>...}, {predictLuma<16, kFractions>...}}},
          {predictChroma<2>, predictChroma<4>, predictChroma<8>}};
}

constexpr InterpolationKernels kPlainKernels = makeKernels(std::make_integer_sequence<int, kQuarterFractions>());

}  // namespace

const InterpolationKernels& interpolationKernels([[maybe_unused]] int bitDepth, [[maybe_unused]] CpuLevel level) {
#if QUARVEL_X86
  if (level == CpuLevel::Avx2 && bitDepth <= kMaxAvx2InterpolationDepth) return kAvx2InterpolationKernels;
#endif
  return kPlainKernels;
}

}  // namespace quarvel
