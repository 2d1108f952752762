#pragma once

#include <array>
#include <cstdint>

#include "common/base/video_format.h"

namespace quarvel {

// The Lagrangian cost of a coding decision, and the rate and distortion that it was formed from.
struct CodingCost {
  static constexpr double kUndecided = 1.7e308;  // any real cost compares smaller

  double cost = kUndecided;
  int bits = 0;
  std::array<int64_t, kPlanes> distortion{};

  bool isDecided() const { return cost < kUndecided; }
  int64_t totalDistortion() const { return distortion[kLuma] + distortion[kCb] + distortion[kCr]; }
};

}  // namespace quarvel
