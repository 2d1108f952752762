#pragma once

#include <cstdint>

#include "common/base/block.h"
#include "common/dsp/cpu.h"
#include "common/dsp/sample_range.h"

namespace quarvel {

// The integer transforms of H.264 clauses 8.5.12 and 8.5.13. The inverse ones wrap at 32 bits on absurd coefficients.
struct TransformKernels {
  using Forward = void (*)(int32_t* coefficients, ConstBlock source, ConstBlock prediction);
  using Inverse = void (*)(Block samples, const int32_t* coefficients, SampleRange range);

  Forward forward4x4;
  Forward forward8x8;
  Inverse inverse4x4;  // adds to the samples
  Inverse inverse8x8;
  // An 8x8 area of four 4x4 blocks whose DC coefficients are `dc`. The others of the blocks start at `ac` (left and
  // right of the upper row) and `ac + rowStep` (lower row); they are all zero if `ac` is null.
  void (*inverseQuad)(Block samples, const int32_t* dc, const int32_t* ac, int rowStep, SampleRange range);
};

const TransformKernels& transformKernels(CpuLevel level = bestCpuLevel());

}  // namespace quarvel
