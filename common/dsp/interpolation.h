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

// Fractions are numbered xFrac + 4 * yFrac.
inline constexpr int kQuarterFractions = 16;

// The filters of H.264 clause 8.4.2.2 on samples of 0 to `max`. The tables are indexed by widthIndex().
struct InterpolationKernels {
  using Luma = void (*)(Block dst, ConstBlock src, int height, int max);
  using Chroma = void (*)(Block dst, ConstBlock src, int height, int xFrac, int yFrac);

  std::array<std::array<Luma, kQuarterFractions>, kBlockWidths> luma;
  std::array<Chroma, kBlockWidths> chroma;
};

const InterpolationKernels& interpolationKernels(int bitDepth, CpuLevel level = bestCpuLevel());

}  // namespace quarvel
