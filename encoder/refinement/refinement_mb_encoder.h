#pragma once

#include "common/refinement/adaptive_reference.h"
#include "encoder/mode/mode_decision.h"

namespace quarvel {

// What the decisions about one macroblock of a refinement layer go by.
struct RefinementRequest {
  const MacroblockNeighbourhood& neighbourhood;  // around the layer's record, with the quality so far as its base
  const Picture& source;
  double lambda = 0;
  int qpRange = 0;
  bool key = false;
  PartitionLimits inheritedLimits;
};

// What the motion of a macroblock is refined against.
struct MotionRefinementInput {
  const Picture& knownResidual;  // the macroblock's residual so far
  ConstPlanes prediction;        // with the motion so far
  // A key picture's prediction is that of its base quality, plus the adaptive reference: new motion moves only the
  // latter.
  const AdaptiveReference* adaptiveReference = nullptr;
  ConstPlanes basePrediction;
};

// The rate-distortion decisions of a refinement layer about one macroblock.
class RefinementMbEncoder {
 public:
  RefinementMbEncoder(ModeDecision& decision, const RefinementRequest& request, RefinementMb& mb)
      : m_rcDecision(decision), m_cRequest(request), m_rcMb(mb) {}

  // Leaves new motion or base mode in the layer's record.
  ResultCode refineMotionMb(const MotionRefinementInput& input);

  // Chooses the levels, the QP and the transform size of a macroblock that has no residual of its own so far.
  // `target` is the source less the prediction and the base layer's residual.
  void encodeRefinementMb(ConstPlanes target);

 private:
  void startMb(const Picture* knownResidual, Rounding rounding);
  ResultCode estimateNewMotion(ResidualPrediction residualPrediction);
  ResultCode repriceWithAdaptiveReference(const MotionRefinementInput& input);
  void recodeBaseModeOverQps(ConstPlanes prediction);
  TransformSizes getBaseModeSizes() const;
  void offerResidual(int qp, bool transform8x8, Rounding rounding);
  std::pair<int, int> getQpRange() const;
  const MacroblockRecord& getBase() const { return *m_cRequest.neighbourhood.getBase(); }

  ModeDecision& m_rcDecision;
  RefinementRequest m_cRequest;
  RefinementMb& m_rcMb;
};

}  // namespace quarvel
