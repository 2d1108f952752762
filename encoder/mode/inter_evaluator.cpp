/*
 * Turns an inter candidate whose mode and motion are set into a cost that the pool can compare
 * with its best. Whole macroblocks go through offer, which works on the pool's work candidate;
 * single quadrants go through evaluate8x8Block, which leaves the pool alone and hands its result
 * to the caller. A coded offer is first held against the best cost with the bits it is certain to
 * pay, so prediction and residual coding are spent only on what can still win. A win swaps the
 * pool's two candidates, so a reference from getWork has to be fetched anew afterwards.
 */
#include "encoder/mode/inter_evaluator.h"

#include "common/interlayer/inter_layer_predictor.h"
#include "encoder/entropy/rate_counter.h"
#include "encoder/mode/transform_trials.h"

namespace quarvel {

InterEvaluator::InterEvaluator(DecisionContext& context, CandidatePool& pool)
    : m_rcContext(context), m_rcPool(pool), m_cResidual(context), m_cExpected(context) {}

CompensationOptions InterEvaluator::optionsFor(const MacroblockCandidate& candidate) const {
  return {.smoothingAllowed = true, .record = &candidate.record, .lists = m_rcContext.lists};
}

ResultCode InterEvaluator::predict(MacroblockCandidate& candidate) const {
  const MacroblockNeighbourhood& mb = candidate.getNeighbourhood();
  TRY(m_rcContext.tools.getMotionCompensator().predictMb(mb, candidate.prediction, optionsFor(candidate)));
  // The base texture goes in after the compensation, which fills the same buffer and would
  // otherwise have the last word in the intra areas.
  if (const Picture* texture = m_rcContext.request.baseTexture;
      texture && hasIntraBaseAreas(candidate.record, mb.getBase())) {
    fillFromIntraBase(candidate.prediction, texture->getMb(mb.getLocation()), mb.getBase()->m_cIntraBaseAreas);
  }
  return ResultCode::Ok;
}

// The type and the motion.
int InterEvaluator::countSideBits(const MacroblockCandidate& candidate) const {
  if (candidate.record.m_bBaseMode || isPSkip(candidate.record)) return 0;
  const MacroblockNeighbourhood& mb = candidate.getNeighbourhood();
  int bits = countMbType(mb) + (candidate.record.isInter8x8Mode() ? countSubMbTypes(mb) : 0);
  for (int list = 0; list < m_rcContext.getHeader().getNumLists(); ++list) bits += countMotion(mb, list);
  return bits;
}

// The pattern is updated first because the choice of rate reads it. In a B slice without a base
// layer, a direct candidate with an empty pattern costs 1 bit; a single level makes it pay its
// side bits, the pattern and the residual instead. Known coefficients or residual prediction rule
// the short form out.
void InterEvaluator::price(MacroblockCandidate& candidate, int sideBits) const {
  candidate.updateCbp();
  const MacroblockRecord& record = candidate.record;
  const bool mayBeSkipped = record.isSkipOrDirect() && !record.m_bResidualPrediction && !m_rcContext.knownCoefficients;
  if (isPSkip(record)) {
    candidate.bits = 0;
  } else if (mayBeSkipped && record.getCbp() == 0) {
    candidate.bits = getSkippedBits(m_rcContext.getHeader());
  } else {
    candidate.bits = sideBits + countCodedBlockPattern(candidate.getNeighbourhood()) + candidate.getResidualBits();
  }
  candidate.cost = m_rcContext.rdCost.getCost(candidate.bits, candidate.totalDistortion());
}

void InterEvaluator::evaluateInterCandidate(MacroblockCandidate& candidate) const {
  if (isPSkip(candidate.record)) {
    m_cResidual.encodeNothing(candidate);
    return price(candidate, 0);
  }
  m_cResidual.encodeLuma(candidate, m_rcContext.dropping);
  m_cResidual.encodeChroma(candidate);
  price(candidate, countSideBits(candidate));
}

ResultCode InterEvaluator::offerUncoded(int bonus) {
  // Once keepBetterCandidate has swapped, this reference names the best candidate and getWork
  // returns the other one, which still lacks this motion.
  MacroblockCandidate& work = m_rcPool.getWork();
  if (!work.isDecided()) {
    TRY(predict(work));
    work.cost = static_cast<double>(m_rcContext.getDistortion(Metric::Sad, kLuma, work.prediction));
  }
  // A search cost of 900 with an expected distortion of 40 and a bonus of 16 is offered as 924.
  work.cost += static_cast<double>(m_cExpected.ofInterMb(work.record) - bonus);
  // The coded offer with the 8x8 transform follows with the same motion.
  if (m_rcPool.keepBetterCandidate()) m_rcPool.getWork().record.copyWithoutCoefficients(work.record);
  return ResultCode::Ok;
}

ResultCode InterEvaluator::offer(TransformSizes sizes, int lowComplexityBonus) {
  MacroblockRecord& record = m_rcPool.getWork().record;
  record.deriveDirections();
  if (!m_rcContext.allowance.admits(record)) return ResultCode::Ok;
  const TransformSizes allowed = m_rcContext.getTransformSizes(record);
  sizes.with4x4 &= allowed.with4x4;
  sizes.with8x8 &= allowed.with8x8 && !isPSkip(record);
  // Only the 4x4 offer is replaced by the uncoded one. With both sizes allowed, the 8x8 transform
  // is still coded afterwards.
  if (m_rcContext.request.lowComplexity && sizes.with4x4) {
    TRY(offerUncoded(lowComplexityBonus));
    sizes.with4x4 = false;
  }
  return sizes.with4x4 || sizes.with8x8 ? offerCoded(sizes) : ResultCode::Ok;
}

ResultCode InterEvaluator::offerCoded(TransformSizes sizes) {
  MacroblockCandidate& work = m_rcPool.getWork();
  const int sideBits = countSideBits(work);
  // A skip or direct candidate may still end up without side bits, so nothing is certain for it.
  // Others pay at least one pattern bit: 12 side bits make 13 certain ones.
  const int certainBits = work.record.isSkipOrDirect() ? 0 : sideBits + kLeastPatternBits;
  if (!m_rcContext.getBudget(m_rcPool.getBest().cost).affords(certainBits)) return ResultCode::Ok;
  TRY(predict(work));
  const Distortion expected = m_cExpected.ofInterMb(work.record);
  if (isPSkip(work.record)) {
    evaluateInterCandidate(work);
    work.cost += static_cast<double>(expected);
    m_rcPool.keepBetterCandidate();
  } else {
    tryTransformSizes(m_rcContext, m_rcPool, {sizes, m_rcContext.dropping, certainBits, expected},
                      [&](MacroblockCandidate& coded) { price(coded, sideBits); });
  }
  return ResultCode::Ok;
}

ResultCode InterEvaluator::evaluate8x8Block(MacroblockCandidate& candidate, int quadrant, int sideBits,
                                            std::optional<int64_t> searchCost, QuadrantCost& result) const {
  const bool lowComplexity = m_rcContext.request.lowComplexity;
  // The reset also marks the residual as not settled, which is how both low-complexity exits leave
  // it. The first of them does not touch the prediction buffer either, and `sideBits` counts only
  // when the quadrant is coded.
  result = {.cost = static_cast<double>(m_cExpected.ofQuadrant(candidate.record, quadrant))};
  if (lowComplexity && searchCost) {
    result.cost += static_cast<double>(*searchCost);
    return ResultCode::Ok;
  }
  TRY(m_rcContext.tools.getMotionCompensator().compensate8x8(candidate.getNeighbourhood(), quadrant,
                                                             candidate.prediction, optionsFor(candidate)));
  if (lowComplexity) {
    result.cost += static_cast<double>(
        m_rcContext.getLumaDistortion(Metric::Sad, candidate.prediction[kLuma], kQuadrants[quadrant]));
    return ResultCode::Ok;
  }
  result.residual = m_cResidual.encodeQuadrant(candidate, quadrant, m_rcContext.dropping);
  result.cost += m_rcContext.rdCost.getCost(sideBits + result.residual.coded.bits, result.residual.distortion);
  return ResultCode::Ok;
}

}  // namespace quarvel
