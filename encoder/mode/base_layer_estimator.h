#pragma once

#include "encoder/mode/inter_evaluator.h"
#include "encoder/mode/intra_estimator.h"

namespace quarvel {

// Offers the candidates with base_mode_flag, which take their prediction from the base layer.
class BaseLayerEstimator {
 public:
  enum class Variant { Plain, ResidualPrediction, SmoothedReference };

  BaseLayerEstimator(DecisionContext& context, CandidatePool& pool, IntraEstimator& intra);

  // The mode and motion of an inter base macroblock. All but the plain variant need a BaseResidualSubtraction.
  ResultCode estimateBaseMode(Variant variant);

  // Over an intra base macroblock: I_BL, which under AVC rewrite repeats the base's own intra prediction.
  ResultCode estimateBaseIntra();

  // I_BL from the base texture, whatever the base macroblock is.
  ResultCode estimateIntraBl();

 private:
  bool hasUsableReferences(const MacroblockRecord& base) const;
  bool isBasePairConsistent() const;
  bool isWithinLevel(const MacroblockRecord& base) const;
  void estimateRewrittenIntra();

  DecisionContext& m_rcContext;
  CandidatePool& m_rcPool;
  IntraEstimator& m_rcIntra;
  InterEvaluator m_cEvaluator;
};

}  // namespace quarvel
