/*
 * Describes the limits that results are clipped to, either 0 to the largest value of a bit depth
 * or all that a Sample holds.
 */
#pragma once

#include <cstdint>
#include <limits>

#include "common/base/arithmetic.h"
#include "common/base/block.h"

namespace quarvel {

// Off for residuals and refinement differences, which are signed.
enum class Clipping : bool { Off, On };

struct SampleRange {
  Sample min;
  Sample max;

  constexpr Sample clip(int value) const { return static_cast<Sample>(clip3<int>(min, max, value)); }
};

// Clipping to this range merely keeps a value from wrapping in the cast to Sample.
inline constexpr SampleRange kSignedRange{std::numeric_limits<Sample>::min(), std::numeric_limits<Sample>::max()};

constexpr SampleRange sampleRange(int bitDepth, Clipping clipping = Clipping::On) {
  return clipping == Clipping::On ? SampleRange{0, static_cast<Sample>(maxSampleValue(bitDepth))} : kSignedRange;
}

}  // namespace quarvel
