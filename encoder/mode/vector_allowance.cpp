/*
 * Counts the motion vectors of macroblocks and derives from the limits and the previous macroblock
 * how many the next one may use. The same count serves for charging the previous macroblock and
 * for admitting a candidate.
 */
#include "encoder/mode/vector_allowance.h"

#include <algorithm>

namespace quarvel {
namespace {

int countLists(const MacroblockModeInfo& mb, int quadrant) {
  return mb.usesList(quadrant, 0) + mb.usesList(quadrant, 1);
}

}  // namespace

int countMotionVectors(const MacroblockModeInfo& mb, bool pSlice, bool skipAsQuadrants) {
  if (mb.isIntra()) return 0;
  switch (mb.m_eMode) {
    case MbMode::Inter16x16: return countLists(mb, 0);
    case MbMode::Inter16x8: return countLists(mb, 0) + countLists(mb, 2);
    case MbMode::Inter8x16: return countLists(mb, 0) + countLists(mb, 1);
    case MbMode::Skip:
      // A P_Skip has one vector unless the limits count it by quadrants; skips in other slices
      // always go to the loop.
      if (pSlice && !skipAsQuadrants) return 1;
      break;
    default: break;
  }
  int vectors = 0;
  for (int quadrant = 0; quadrant < 4; ++quadrant) {
    // A quadrant with two partitions predicted from both lists adds 4; a direct macroblock with
    // both lists everywhere comes to 8.
    const int partitions = mb.isInter8x8Mode() ? countSubPartitions(mb.m_aeBlockModes[quadrant]) : 1;
    vectors += partitions * countLists(mb, quadrant);
  }
  return vectors;
}

bool hasSmallBiPrediction(const MacroblockModeInfo& mb) {
  if (!mb.isInter8x8Mode()) return false;
  for (int quadrant = 0; quadrant < 4; ++quadrant) {
    if (countSubPartitions(mb.m_aeBlockModes[quadrant]) > 1 && mb.getDirection(quadrant) == kBothLists) return true;
  }
  return false;
}

VectorAllowance VectorAllowance::after(const PartitionLimits& limits, const MacroblockModeInfo* previous, bool pSlice) {
  VectorAllowance allowance{
      .smallBiPrediction = limits.smallBiPrediction, .skipAsQuadrants = limits.skipAsQuadrants, .pSlice = pSlice};
  if (limits.maxVectorsPerTwoMbs != PartitionLimits::kUnlimited) {
    // The first macroblock and one after an uncoded one get the full allowance for two.
    const bool coded = previous && previous->m_iSliceIndex != MacroblockModeInfo::kNotCoded;
    // The slices of a picture are of one type.
    allowance.vectors =
        limits.maxVectorsPerTwoMbs - (coded ? countMotionVectors(*previous, pSlice, limits.skipAsQuadrants) : 0);
  }
  // If 16 are allowed for two and 6 are used, 10 remain, unless the limit for one is lower.
  allowance.vectors = std::min(allowance.vectors, limits.maxVectorsPerMb);
  return allowance;
}

}  // namespace quarvel
