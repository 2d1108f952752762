#pragma once

#include <array>
#include <cstdint>

#include "common/base/block.h"
#include "common/dsp/block_size.h"
#include "common/dsp/cpu.h"
#include "common/dsp/sample_range.h"

namespace quarvel {

// Rounds halves away from zero, so that a signed difference and its negative give opposite results.
constexpr int roundSymmetrically(int value, int shift) {
  const int half = 1 << (shift - 1);
  return value >= 0 ? (value + half) >> shift : -((half - value) >> shift);
}

// For the samples at -1, 0, 1 and 2.
using FourTaps = std::array<int16_t, 4>;

// Two passes over signed samples of any depth, with one symmetric rounding at the end.
struct SeparableFilter {
  FourTaps across;
  FourTaps down;
  int shift;
  SampleRange range;
};

// The width is 4, 8 or 16.
using SeparableKernel = void (*)(Block dst, ConstBlock src, BlockSize size, const SeparableFilter& filter);

SeparableKernel separableKernel(CpuLevel level = bestCpuLevel());

}  // namespace quarvel
