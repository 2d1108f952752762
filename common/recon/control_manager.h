#pragma once

#include "common/recon/deblocking_filter.h"
#include "common/recon/intra_predictor.h"
#include "common/recon/motion_compensator.h"
#include "common/recon/transformer.h"

namespace quarvel {

// Owns the reconstruction tools that all layers of an engine share, and sets them up for a slice.
class ControlManager {
 public:
  // Bit depths, scaling matrices, filters and weighting. Cheap: call it whenever the tools change hands.
  void initSlice(const SliceHeader& header);

  Transformer& getTransformer() { return m_cTransformer; }
  IntraPredictor& getIntraPredictor() { return m_cIntraPredictor; }
  const MotionCompensator& getMotionCompensator() const { return m_cMotionCompensator; }
  const SubpelInterpolator& getInterpolator() const { return m_cMotionCompensator.getInterpolator(); }
  const WeightedPredictor& getWeightedPredictor() const { return m_cMotionCompensator.getWeightedPredictor(); }
  const DeblockingFilter& getDeblockingFilter() const { return m_cDeblockingFilter; }

 private:
  Transformer m_cTransformer;
  IntraPredictor m_cIntraPredictor;
  MotionCompensator m_cMotionCompensator;
  DeblockingFilter m_cDeblockingFilter;
};

}  // namespace quarvel
