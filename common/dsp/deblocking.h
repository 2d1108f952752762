#pragma once

#include <array>
#include <cstdint>

#include "common/base/block.h"
#include "common/dsp/cpu.h"

namespace quarvel {

enum EdgeDirection { kVerticalEdge, kHorizontalEdge, kEdgeDirections };

inline constexpr int kStrongEdge = 4;

// The thresholds of H.264 clause 8.7.2.2, scaled to the bit depth.
struct EdgeThresholds {
  int16_t alpha;
  int16_t beta;
  int16_t max;
  std::array<int16_t, 4> tc0;  // by boundary strength; -1 for strength 0
};

// The boundary strengths of the four quarters of an edge, one in each byte from the lowest.
using EdgeStrengths = uint32_t;

constexpr EdgeStrengths uniformStrengths(int strength) { return 0x01010101u * strength; }
constexpr int strengthAt(EdgeStrengths strengths, int quarter) { return strengths >> 8 * quarter & 0xFF; }

// One line of samples across an edge: `step` leads from q0 to q1.
void filterLumaLine(Sample* q0, ptrdiff_t step, int strength, const EdgeThresholds& thresholds);
void filterChromaLine(Sample* q0, ptrdiff_t step, int strength, const EdgeThresholds& thresholds);

// Edges as long as a macroblock; the blocks point at the first q0. The quarters are all strong, or none is.
struct DeblockingKernels {
  using Luma = void (*)(Block edge, EdgeStrengths strengths, const EdgeThresholds& thresholds);
  using Chroma = void (*)(Block cb, Block cr, EdgeStrengths strengths, const EdgeThresholds* cbAndCrThresholds);

  std::array<Luma, kEdgeDirections> luma;
  std::array<Chroma, kEdgeDirections> chroma;
};

const DeblockingKernels& deblockingKernels(int bitDepth, CpuLevel level = bestCpuLevel());

}  // namespace quarvel
