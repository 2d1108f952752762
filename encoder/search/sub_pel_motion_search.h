#pragma once

#include "common/recon/subpel_interpolator.h"
#include "encoder/search/block_match.h"

namespace quarvel {

// Refines the vector of one block to quarter-sample accuracy, within a range that holds the starting vector. Among
// equal costs the position visited first wins.
class SubPelMotionSearch {
 public:
  SubPelMotionSearch(const BlockMatch& match, const SubpelInterpolator& interpolator,
                     const DistortionKernels::Measures& measures, MvBitCostTable rate, const MotionVectorRange& range)
      : m_rcMatch(match),
        m_rcInterpolator(interpolator),
        m_rcMeasures(measures),
        m_cRate(rate),
        m_cRange(range),
        m_cBlock(match.reference->luma[kFullSample].offset(match.x, match.y)) {}

  // From a whole-sample vector: its half-sample neighbours, then the quarter-sample neighbours of the best.
  MatchedVector refineSubPel(MotionVector start) const;

  // From any vector, by one quarter sample at most.
  MatchedVector refineSubPelRestricted(MotionVector start) const;

 private:
  enum class Ring { Quarter = 1, Half = 2 };  // the eight neighbours at that many quarter samples

  const Sample* locate(int x, int y, int which) const;
  MatchedVector measure(MotionVector mv) const;
  template <Ring R>
  void measureRing(MotionVector centre, BatchDistortions& costs) const;
  template <Ring R>
  void dropOutOfRange(MotionVector centre, int64_t centreCost, BatchDistortions& costs) const;
  template <Ring R>
  MatchedVector bestOfRing(MatchedVector centre) const;

  const BlockMatch& m_rcMatch;
  const SubpelInterpolator& m_rcInterpolator;
  const DistortionKernels::Measures& m_rcMeasures;
  const MvBitCostTable m_cRate;
  const MotionVectorRange m_cRange;
  const ConstBlock m_cBlock;  // of the reference, without displacement
};

// The luma block that a vector predicts: a view of the reference's planes, or of `scratch`.
ConstBlock predictFromSearchPlanes(const BlockMatch& match, const SubpelInterpolator& interpolator, MotionVector mv,
                                   Block scratch);

}  // namespace quarvel
