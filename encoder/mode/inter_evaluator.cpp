#include "encoder/mode/inter_evaluator.h"

#include <utility>

#include "common/interlayer/inter_layer_predictor.h"
#include "encoder/entropy/rate_counter.h"

namespace quarvel {

InterEvaluator::InterEvaluator(DecisionContext& context, CandidatePool& pool)
    : m_rcContext(context), m_rcPool(pool), m_cResidual(context), m_cExpected(context) {}

CompensationOptions InterEvaluator::optionsFor(const MacroblockCandidate& candidate) const {
  return {.smoothingAllowed = true, .record = &candidate.record, .lists = m_rcContext.lists};
}

ResultCode InterEvaluator::predict(MacroblockCandidate& candidate) const {
  const MacroblockNeighbourhood& mb = candidate.getNeighbourhood();
  TRY(m_rcContext.tools.getMotionCompensator().predictMb(mb, candidate.prediction, optionsFor(candidate)));
  if (const Picture* texture = m_rcContext.request.baseTexture;
      texture && hasIntraBaseAreas(candidate.record, mb.getBase())) {
    fillFromIntraBase(candidate.prediction, texture->getMb(mb.getLocation()), mb.getBase()->m_cIntraBaseAreas);
  }
  return ResultCode::Ok;
}

// The type and the motion.
int InterEvaluator::countSideBits(const MacroblockCandidate& candidate) const {
  if (candidate.record.m_bBaseMode) return 0;
  const MacroblockNeighbourhood& mb = candidate.getNeighbourhood();
  int bits = countMbType(mb) + (candidate.record.isInter8x8Mode() ? countSubMbTypes(mb) : 0);
  for (int list = 0; list < m_rcContext.getHeader().getNumLists(); ++list) bits += countMotion(mb, list);
  return bits;
}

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

void InterEvaluator::evaluate(MacroblockCandidate& candidate) const {
  if (isPSkip(candidate.record)) {
    m_cResidual.codeNothing(candidate);
    return price(candidate, 0);
  }
  m_cResidual.codeLuma(candidate, m_rcContext.dropping);
  m_cResidual.codeChroma(candidate);
  price(candidate, countSideBits(candidate));
}

ResultCode InterEvaluator::offerUncoded(int bonus) {
  MacroblockCandidate& work = m_rcPool.getWork();
  if (!work.isDecided()) {
    TRY(predict(work));
    work.cost = static_cast<double>(m_rcContext.measure(Metric::Sad, kLuma, work.prediction));
  }
  work.cost += static_cast<double>(m_cExpected.ofInterMb(work.record) - bonus);
  if (m_rcPool.keepBetterCandidate()) m_rcPool.getWork().record.copyWithoutCoefficients(work.record);
  return ResultCode::Ok;
}

ResultCode InterEvaluator::offer(TransformSizes sizes, int lowComplexityBonus) {
  m_rcPool.getWork().record.deriveDirections();
  const TransformSizes allowed = m_rcContext.getTransformSizes(m_rcPool.getWork().record);
  const bool pSkip = isPSkip(m_rcPool.getWork().record);
  sizes = {sizes.with4x4 && allowed.with4x4, sizes.with8x8 && allowed.with8x8 && !pSkip};
  if (m_rcContext.request.lowComplexity && std::exchange(sizes.with4x4, false)) TRY(offerUncoded(lowComplexityBonus));
  return sizes.with4x4 || sizes.with8x8 ? offerCoded(sizes) : ResultCode::Ok;
}

// The prediction, the chroma and the side information are the same for both sizes.
ResultCode InterEvaluator::offerCoded(TransformSizes sizes) {
  MacroblockCandidate& first = m_rcPool.getWork();
  const bool pSkip = isPSkip(first.record);
  const int sideBits = pSkip ? 0 : countSideBits(first);
  const int certainBits = first.record.isSkipOrDirect() ? 0 : sideBits + 1;  // the pattern takes one at least
  if (!getBudget().affords(certainBits)) return ResultCode::Ok;
  TRY(predict(first));
  const Distortion expected = m_cExpected.ofInterMb(first.record);
  pSkip ? m_cResidual.codeNothing(first) : m_cResidual.codeChroma(first);

  for (const bool transform8x8 : {false, true}) {
    if (!sizes.has(transform8x8)) continue;
    MacroblockCandidate& work = m_rcPool.getWork();
    CostBudget budget = getBudget();
    budget.spend(certainBits + work.chroma.bits, expected + work.distortion[kCb] + work.distortion[kCr]);
    if (budget.isExceeded()) break;
    work.record.m_bTransform8x8 = transform8x8;
    if (!pSkip && !m_cResidual.codeLuma(work, m_rcContext.dropping, budget)) continue;
    price(work, sideBits);
    work.cost += static_cast<double>(expected);
    m_rcPool.keepBetterLuma(sizes);
  }
  return ResultCode::Ok;
}

ResultCode InterEvaluator::evaluateQuadrant(MacroblockCandidate& candidate, int quadrant, int sideBits,
                                            std::optional<int64_t> searchCost, QuadrantCost& result) const {
  const bool lowComplexity = m_rcContext.request.lowComplexity;
  result = {.cost = static_cast<double>(m_cExpected.ofQuadrant(candidate.record, quadrant))};
  if (lowComplexity && searchCost) {
    result.cost += static_cast<double>(*searchCost);
    return ResultCode::Ok;
  }
  TRY(m_rcContext.tools.getMotionCompensator().compensate8x8(candidate.getNeighbourhood(), quadrant,
                                                             candidate.prediction, optionsFor(candidate)));
  if (lowComplexity) {
    result.cost +=
        static_cast<double>(m_rcContext.measureLuma(Metric::Sad, candidate.prediction[kLuma], kQuadrants[quadrant]));
    return ResultCode::Ok;
  }
  result.residual = m_cResidual.codeQuadrant(candidate, quadrant, m_rcContext.dropping);
  result.cost += m_rcContext.rdCost.getCost(sideBits + result.residual.coded.bits, result.residual.distortion);
  return ResultCode::Ok;
}

}  // namespace quarvel
