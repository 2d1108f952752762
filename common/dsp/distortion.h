#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "common/base/block.h"
#include "common/dsp/cpu.h"

namespace quarvel {

using Distortion = int64_t;

// Hadamard: for each 4x4 tile, half the sum of the absolute Hadamard coefficients of the difference.
enum class Metric { Sad, Sse, Hadamard };
inline constexpr int kMetrics = 3;

// Widths and heights are 4, 8 or 16.
inline constexpr int kBlockSizes = 9;
constexpr int blockSizeIndex(int width, int height) { return (width >> 3) * 3 + (height >> 3); }

// Eight predictions of one block in planes of one stride: `first` alone, or its rounded average with `second`.
struct PredictionBatch {
  static constexpr int kSize = 8;

  std::array<const Sample*, kSize> first;
  std::array<const Sample*, kSize> second;
  ptrdiff_t stride;
};
using BatchDistortions = std::array<Distortion, PredictionBatch::kSize>;

// The length of the se(v) code of a vector difference.
constexpr int vectorDifferenceBits(int difference) {
  const unsigned magnitude = difference < 0 ? -difference : difference;
  return 2 * static_cast<int>(std::bit_width(magnitude)) + 1;
}

// A search for the lowest SAD + (vector bits * rateFactor >> 16) in a rectangle of whole-sample positions.
struct WindowSearch {
  ConstBlock target;
  ConstBlock reference;            // at the window's first position; 15 more columns are readable on the right
  BlockView<const uint16_t> sums;  // of the 4x4 samples from each position of `reference` on, modulo 2^16
  int columns = 0;
  int rows = 0;
  int firstDifferenceX = 0;  // first position minus predictor, in quarter samples
  int firstDifferenceY = 0;
  int64_t rateFactor = 0;

  constexpr int64_t rateAt(int column, int row) const {
    const int bits =
        vectorDifferenceBits(firstDifferenceX + 4 * column) + vectorDifferenceBits(firstDifferenceY + 4 * row);
    return bits * rateFactor >> 16;
  }
};

// Ordered as the search prefers them: by cost, then in raster order.
struct WindowMatch {
  int64_t cost = 0;
  int row = 0;
  int column = 0;

  auto operator<=>(const WindowMatch&) const = default;
};

// Positions around a centre, in the order in which they are preferred. Their number is a multiple of kGroup.
struct SearchPattern {
  static constexpr int kGroup = 8;

  int column = 0;  // the centre may lie outside the window
  int row = 0;
  std::span<const int32_t> x;
  std::span<const int32_t> y;
};

struct PatternMatch {
  int64_t cost = 0;
  int index = -1;

  auto operator<=>(const PatternMatch&) const = default;
};

struct DistortionKernels {
  using Measure = Distortion (*)(ConstBlock target, ConstBlock prediction);
  using MeasureBatch = void (*)(ConstBlock target, const PredictionBatch& batch, BatchDistortions& distortions);
  // Every `step`th column of every `step`th row; the step is 1 or 3. The better the `known` match is, the less remains
  // to be measured.
  using SearchWindow = WindowMatch (*)(const WindowSearch& search, int step, WindowMatch known);
  // The positions of the pattern that lie inside the window; no index if none costs less than `knownCost`.
  using SearchAround = PatternMatch (*)(const WindowSearch& search, const SearchPattern& pattern, int64_t knownCost);

  struct Measures {
    Measure single;
    MeasureBatch batch;
    MeasureBatch averagedBatch;
  };

  std::array<std::array<Measures, kBlockSizes>, kMetrics> measures;
  std::array<SearchWindow, kBlockSizes> searchWindow;
  std::array<SearchAround, kBlockSizes> searchAround;

  const Measures& get(Metric metric, int width, int height) const {
    return measures[static_cast<int>(metric)][blockSizeIndex(width, height)];
  }
};

// The vector kernels work in 16 bits, which holds the differences of video up to this depth; deeper video gets the
// plain ones.
inline constexpr int kMaxVectorDistortionDepth = 10;

const DistortionKernels& distortionKernels(int bitDepth, CpuLevel level = bestCpuLevel());

// For any size.
Distortion sumOfAbsoluteDifferences(ConstBlock a, ConstBlock b, int width, int height);
Distortion sumOfSquaredDifferences(ConstBlock a, ConstBlock b, int width, int height);

// Builds a table from `Family<metric, width, height>`, which has each kind of kernel as a static member.
template <template <Metric, int, int> class Family>
constexpr DistortionKernels makeDistortionKernels() {
  DistortionKernels kernels{};
  const auto add = [&]<int Index>() {
    constexpr int kSize = Index % kBlockSizes;
    constexpr auto kMetric = static_cast<Metric>(Index / kBlockSizes);
    using Kernels = Family<kMetric, (4 << kSize / 3), (4 << kSize % 3)>;
    kernels.measures[Index / kBlockSizes][kSize] = {Kernels::single, Kernels::template batch<false>,
                                                    Kernels::template batch<true>};
    if constexpr (kMetric == Metric::Sad) {
      kernels.searchWindow[kSize] = Kernels::searchWindow;
      kernels.searchAround[kSize] = Kernels::searchAround;
    }
  };
  [&]<int... Indices>(std::integer_sequence<int, Indices...>) { (add.template operator()<Indices>(), ...); }
  (std::make_integer_sequence<int, kMetrics * kBlockSizes>());
  return kernels;
}

#if QUARVEL_X86
const DistortionKernels& distortionKernelsAvx2();
#endif

}  // namespace quarvel
