#pragma once

#include <array>
#include <cstdint>

#include "common/base/arithmetic.h"

namespace quarvel {

// What the low-complexity decision takes a bit to be worth, in absolute differences.
constexpr int lowComplexityWeight(int qp) {
  constexpr std::array<uint8_t, 40> kWeights = {1,  1,  1,  1,  2,  2,  2,  2,  3,  3,  3,  4,  4,  4,
                                                5,  6,  6,  7,  8,  9,  10, 11, 13, 14, 16, 18, 20, 23,
                                                25, 29, 32, 36, 40, 45, 51, 57, 64, 72, 81, 91};
  return kWeights[clip3<int>(0, kWeights.size() - 1, qp)];
}

}  // namespace quarvel
