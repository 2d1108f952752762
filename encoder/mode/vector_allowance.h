#pragma once

#include <algorithm>

#include "common/macroblock/macroblock_record.h"
#include "common/syntax/level_limits.h"

namespace quarvel {

// The motion vectors of a macroblock as H.264 clause A.3 counts them: one for each list of each partition. The
// sequences always infer direct motion per 8x8 block, so skip and direct macroblocks count per quadrant, but P_Skip,
// which has a single partition.
int countMotionVectors(const MacroblockModeInfo& mb, bool pSlice, bool skipAsQuadrants);

// The partitions of an 8x8 block of the given type.
inline int countSubPartitions(BlockMode mode) { return static_cast<int>(partitionsOf(mode, 0).size()); }

// A partition below 8x8 that is predicted from both lists.
bool hasSmallBiPrediction(const MacroblockModeInfo& mb);

// What a candidate of the macroblock being decided may use, once the macroblock before it is fixed.
struct VectorAllowance {
  int vectors = PartitionLimits::kUnlimited;
  bool smallBiPrediction = true;
  bool skipAsQuadrants = false;
  bool pSlice = false;

  // `previous` is null where the macroblock comes first.
  static VectorAllowance after(const PartitionLimits& limits, const MacroblockModeInfo* previous, bool pSlice);

  void keepAtMost(int most) {
    if (vectors != PartitionLimits::kUnlimited) vectors = std::min(vectors, most);
  }

  // Whether `partitions` more vectors fit after `used` ones, while each of `after` partitions still needs one.
  bool fits(int used, int partitions, int after) const {
    return vectors == PartitionLimits::kUnlimited || used + partitions + after <= vectors;
  }
  bool allowsBiPrediction(int used, int partitions, int after, bool belowMb8x8) const {
    return (smallBiPrediction || !belowMb8x8) && fits(used, 2 * partitions, after);
  }

  bool admits(const MacroblockModeInfo& candidate) const {
    return (smallBiPrediction || !hasSmallBiPrediction(candidate)) &&
           (vectors == PartitionLimits::kUnlimited ||
            countMotionVectors(candidate, pSlice, skipAsQuadrants) <= vectors);
  }
};

}  // namespace quarvel
