#pragma once

#include "common/base/block.h"
#include "common/base/result_code.h"
#include "common/recon/subpel_interpolator.h"
#include "common/recon/weighted_predictor.h"

namespace quarvel {

class MacroblockNeighbourhood;
struct MacroblockRecord;
class ReferenceLists;
class SliceHeader;

struct CompensationOptions {
  bool smoothingAllowed = false;             // honour the macroblock's smoothed_reference_flag
  const MacroblockRecord* record = nullptr;  // instead of the neighbourhood's current record
  const ReferenceLists* lists = nullptr;     // instead of the slice's lists
  // For the difference pictures of refinement references: signed samples, list 0 only, zero where a picture is missing.
  bool refinementDifference = false;
  RefinementFilter refinementFilter = RefinementFilter::None;
};

// Inter prediction of a macroblock from the motion in its record; it derives nothing. `dst` is the macroblock, in a
// buffer or in a picture. Where a list in use has no picture at the reference index, the prediction is zero and
// the result Unavailable.
class MotionCompensator {
 public:
  void initSlice(const SliceHeader& header);

  // Intra macroblocks are left alone.
  ResultCode predictMb(const MacroblockNeighbourhood& neighbourhood, const Planes& dst,
                       const CompensationOptions& options = {}) const;
  // One 8x8 block (0 to 3) by its block mode.
  ResultCode compensate8x8(const MacroblockNeighbourhood& neighbourhood, int block8x8, const Planes& dst,
                           const CompensationOptions& options = {}) const;

  const SubpelInterpolator& getInterpolator() const { return m_cInterpolator; }
  const WeightedPredictor& getWeightedPredictor() const { return m_cWeightedPredictor; }

 private:
  SubpelInterpolator m_cInterpolator;
  WeightedPredictor m_cWeightedPredictor;
};

}  // namespace quarvel
