#pragma once

#include <cstdint>

#include "common/base/motion_vector.h"
#include "common/dsp/distortion.h"

namespace quarvel {

// The rate term of the motion search: the bits of a vector's difference from its predictor, weighted by lambda. The
// code lengths are worked out as they are needed, which is as quick as looking them up and knows no range.
struct MvBitCostTable {
  MotionVector predictor;
  int64_t factor = 0;  // 16.16 fixed point

  // x and y are in quarter samples.
  int getMvBits(int x, int y) const {
    return vectorDifferenceBits(x - predictor.x) + vectorDifferenceBits(y - predictor.y);
  }
  int64_t getMvCost(int x, int y) const { return getCost(getMvBits(x, y)); }
  int64_t getCost(int bits) const { return bits * factor >> 16; }
};

}  // namespace quarvel
