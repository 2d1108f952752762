#pragma once

#include "encoder/mode/mode_decision.h"

namespace quarvel {

// Codes the residual of one inter macroblock, whose mode and motion are fixed, with every QP of a range, both transform
// sizes and each kind of residual prediction, and stores the cheapest.
class ResidualReencoder {
 public:
  ResidualReencoder(ModeDecision& decision, const MacroblockNeighbourhood& mb, const ResidualRequest& request);

  ResultCode run();

 private:
  using Variant = BaseLayerEstimator::Variant;

  bool isTried(Variant variant) const;
  void tryVariant(Variant variant);
  void tryQp(Variant variant, int qp);
  void price(MacroblockCandidate& work, int qp) const;
  int countSkipConversion(MacroblockCandidate& work) const;
  bool isSkipped(const MacroblockRecord& record) const;
  void store(const MacroblockCandidate& best);

  DecisionContext& m_rcContext;
  CandidatePool& m_rcPool;
  const MacroblockNeighbourhood& m_rcMb;
  const SliceHeader& m_rcHeader;
  const ResidualRequest& m_rcRequest;
  bool m_bZeroBaseResidual = false;
};

}  // namespace quarvel
