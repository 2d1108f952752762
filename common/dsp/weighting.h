#pragma once

#include <array>

#include "common/base/block.h"
#include "common/dsp/block_size.h"
#include "common/dsp/cpu.h"

namespace quarvel {

// sample = Clip1((weight0 * first + weight1 * second + addend) >> shift)
struct Weighting {
  int weight0;
  int weight1;
  int addend;
  int shift;
  int max;
};

// Two predictions into one (H.264 clause 8.4.2.3). The tables are indexed by widthIndex(); `dst` may be `first`.
struct WeightingKernels {
  using Average = void (*)(Block dst, ConstBlock first, ConstBlock second, int height);
  using Weight = void (*)(Block dst, ConstBlock first, ConstBlock second, int height, const Weighting& weighting);

  std::array<Average, kBlockWidths> average;  // of samples that are not negative
  std::array<Weight, kBlockWidths> weight;
};

const WeightingKernels& weightingKernels(CpuLevel level = bestCpuLevel());

}  // namespace quarvel
