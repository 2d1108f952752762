/*
 * Integer helpers that work at compile time as well as at run time.
 */
#pragma once

#include <algorithm>

namespace quarvel {

// Clip3 of H.264 clause 5.7.
template <class T>
constexpr T clip3(T low, T high, T value) {
  // The upper bound is applied last, so it wins if low exceeds high.
  return std::min(std::max(value, low), high);
}

constexpr int median(int a, int b, int c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

constexpr int maxSampleValue(int bitDepth) { return (1 << bitDepth) - 1; }

// Exact for a non-negative value and a positive divisor: 17 by 16 gives 32 / 16 = 2.
constexpr int divideRoundingUp(int value, int divisor) { return (value + divisor - 1) / divisor; }

}  // namespace quarvel
