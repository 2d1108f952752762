#pragma once

#include "encoder/mode/base_layer_estimator.h"
#include "encoder/mode/inter_estimator.h"
#include "encoder/mode/intra_estimator.h"

namespace quarvel {

// The workbench of the decision: an entry starts a macroblock, lets the estimators offer their candidates in the order
// that it wants, and finishes with the best.
struct ModeDecision {
  explicit ModeDecision(const MotionSearchParams& searchParams);
  ModeDecision(const ModeDecision&) = delete;

  // Candidates are coded at the QP of the macroblock's record. `mb` stays alive until the macroblock is finished.
  void startMb(const MacroblockNeighbourhood& mb, const MacroblockRequest& request, Rounding rounding);

  // Stores the best candidate into the macroblock's record and into the pictures of the request.
  void finishCandidate();

  DecisionContext context;
  CandidatePool pool;
  const ResidualCoder residual{context};
  InterEvaluator evaluator{context, pool};
  InterEstimator inter;
  IntraEstimator intra{context, pool};
  BaseLayerEstimator baseLayer{context, pool, intra};
};

}  // namespace quarvel
