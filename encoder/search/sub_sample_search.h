#pragma once

#include "common/recon/subpel_interpolator.h"
#include "encoder/search/block_match.h"

namespace quarvel {

// Refines the vector of one block to quarter-sample accuracy. Among equal costs the position visited first wins.
class SubSampleSearch {
 public:
  SubSampleSearch(const BlockMatch& match, const SubpelInterpolator& interpolator,
                  const DistortionKernels::Measures& measures, MvBitCost rate);

  // From a whole-sample vector: its half-sample neighbours, then the quarter-sample neighbours of the best.
  MatchedVector refine(MotionVector start) const;

  // From any vector, by one quarter sample at most.
  MatchedVector refineRestricted(MotionVector start) const;

 private:
  using Ring = std::array<MotionVector, PredictionBatch::kSize>;

  MatchedVector measure(MotionVector mv) const;
  void measureRing(MotionVector centre, const Ring& ring, bool onHalfGrid, BatchDistortions& costs) const;
  MatchedVector bestOfRing(MatchedVector centre, const Ring& ring, bool onHalfGrid) const;

  const BlockMatch& m_rcMatch;
  const SubpelInterpolator& m_rcInterpolator;
  const DistortionKernels::Measures& m_rcMeasures;
  const MvBitCost m_cRate;
};

// The luma block that a vector predicts: a view of the reference's planes, or of `scratch`.
ConstBlock predictFromSearchPlanes(const BlockMatch& match, const SubpelInterpolator& interpolator, MotionVector mv,
                                   Block scratch);

}  // namespace quarvel
