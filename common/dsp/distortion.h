#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>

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

// An exhaustive search for the lowest SAD + (vector bits * rateFactor >> 16) in a rectangle of whole-sample positions.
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

struct DistortionKernels {
  using Measure = Distortion (*)(ConstBlock target, ConstBlock prediction);
  using MeasureBatch = void (*)(ConstBlock target, const PredictionBatch& batch, BatchDistortions& distortions);
  // `known` is any position of the window; the better it is, the less remains to be measured.
  using SearchWindow = WindowMatch (*)(const WindowSearch& search, WindowMatch known);

  struct Measures {
    Measure single;
    MeasureBatch batch;
    MeasureBatch averagedBatch;
  };

  std::array<std::array<Measures, kBlockSizes>, kMetrics> measures;
  std::array<SearchWindow, kBlockSizes> searchWindow;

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

// Builds a table from `Family<metric, width, height>`, which has the four kinds of kernel as static members.
template <template <Metric, int, int> class Family>
constexpr DistortionKernels makeDistortionKernels() {
  DistortionKernels kernels{};
  const auto add = [&]<int Index>() {
    constexpr int kSize = Index % kBlockSizes;
    constexpr auto kMetric = static_cast<Metric>(Index / kBlockSizes);
    using Kernels = Family<kMetric, (4 << kSize / 3), (4 << kSize % 3)>;
    kernels.measures[Index / kBlockSizes][kSize] = {Kernels::single, Kernels::template batch<false>,
                                                    Kernels::template batch<true>};
    if constexpr (kMetric == Metric::Sad) kernels.searchWindow[kSize] = Kernels::searchWindow;
  };
  [&]<int... Indices>(std::integer_sequence<int, Indices...>) { (add.template operator()<Indices>(), ...); }
  (std::make_integer_sequence<int, kMetrics * kBlockSizes>());
  return kernels;
}

#if QUARVEL_X86
const DistortionKernels& distortionKernelsAvx2();
#endif

}  // namespace quarvel
