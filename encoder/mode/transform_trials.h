#pragma once

#include "encoder/mode/residual_coder.h"

namespace quarvel {

struct TransformTrials {
  TransformSizes sizes;
  Dropping dropping = Dropping::Cheap;
  int certainBits = 0;      // that the candidate is charged beside its residual, whatever that comes to
  Distortion expected = 0;  // the term of the loss-aware decision
};

// Codes the predicted work candidate with the 4x4 and then with the 8x8 transform, and offers each coding at the cost
// that `price` gives it. The chroma is the same for both.
template <class Price>
void tryTransformSizes(DecisionContext& context, CandidatePool& pool, const TransformTrials& trials, Price price) {
  const ResidualCoder residual(context);
  residual.encodeChroma(pool.getWork());
  for (const bool transform8x8 : {false, true}) {
    if (!trials.sizes.has(transform8x8)) continue;
    MacroblockCandidate& work = pool.getWork();
    CostBudget budget = context.getBudget(pool.getBest().cost);
    budget.spend(trials.certainBits + work.chroma.bits, trials.expected + work.getChromaDistortion());
    if (budget.isExceeded()) return;

    work.record.m_bTransform8x8 = transform8x8;
    if (!residual.encodeLuma(work, trials.dropping, budget)) continue;
    price(work);
    work.cost += static_cast<double>(trials.expected);
    if (pool.keepBetterCandidate() && !transform8x8 && trials.sizes.with8x8) pool.getWork().copyForOtherLuma(work);
  }
}

}  // namespace quarvel
