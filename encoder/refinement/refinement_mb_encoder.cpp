/*
 * Picks the coding of one refinement macroblock by pricing candidates in the pool of the shared
 * mode decision and keeping the better one each time. One entry weighs new motion against base
 * mode, the other weighs QPs and transform sizes for a residual target and copies the winner's
 * levels into the layer. Both begin with startMb, which hands the decision its inputs and adjusts
 * its context. The transformer is shared state too: its QP and rounding are set before the
 * candidates that rely on them.
 */
#include "encoder/refinement/refinement_mb_encoder.h"

#include "encoder/entropy/rate_counter.h"

namespace quarvel {
namespace {

constexpr Rounding roundingOf(bool intra) { return intra ? Rounding::Intra : Rounding::Inter; }

constexpr TransformSizes onlySize(bool transform8x8) { return {.with4x4 = !transform8x8, .with8x8 = transform8x8}; }

template <class Visitor>
void forEachSize(TransformSizes sizes, Visitor visit) {
  if (sizes.with4x4) visit(false);
  if (sizes.with8x8) visit(true);
}

}  // namespace

void RefinementMbEncoder::startMb(const Picture* knownResidual, Rounding rounding) {
  m_rcDecision.startMb(m_cRequest.neighbourhood,
                       {.lambda = m_cRequest.lambda,
                        .source = &m_cRequest.source,
                        .baseResidual = knownResidual,
                        .inheritedLimits = m_cRequest.inheritedLimits},
                       rounding);
  // A target that is already a difference can be negative, so reconstructions must not be forced
  // into the sample range.
  m_rcDecision.context.clipping = Clipping::Off;
  m_rcDecision.context.dropping = rounding == Rounding::Intra ? Dropping::None : Dropping::Cheap;
}

std::pair<int, int> RefinementMbEncoder::getQpRange() const {
  const int qp = m_cRequest.neighbourhood.getSliceHeader().getSliceQp();
  // Slice QP 28 with a range of 2 gives 26 to 30, and QP 1 with a range of 3 gives 0 to 4. A range
  // of 0 leaves just the slice QP.
  return {std::max(qp - m_cRequest.qpRange, 0), std::min(qp + m_cRequest.qpRange, kMaxQp)};
}

ResultCode RefinementMbEncoder::refineMotionMb(const MotionRefinementInput& input) {
  startMb(&input.knownResidual, roundingOf(m_cRequest.key));
  DecisionContext& context = m_rcDecision.context;
  context.knownCoefficients = &m_rcMb.quality.known;
  // Known luma coefficients or a base that predicts its residual tie the macroblock to the
  // transform size so far. Otherwise no size is imposed here.
  if (m_rcMb.quality.pattern.luma != 0 || getBase().m_bResidualPrediction)
    context.baseTransform8x8 = m_rcMb.quality.transform8x8;

  // Every macroblock may keep its motion so far, whatever its neighbours choose, if none takes more vectors than it
  // had.
  context.allowance.keepAtMost(
      countMotionVectors(getBase(), context.getHeader().isP(), context.allowance.skipAsQuadrants));
  // With a base residual of zero the subtraction would change nothing, so the search runs once,
  // without it.
  if (!isZeroMb(*context.baseResidual)) TRY(estimateNewMotion(ResidualPrediction::On));
  TRY(estimateNewMotion(ResidualPrediction::Off));
  // The search winner is repriced before base mode is tried, because base mode candidates compete
  // with the cost that the pool's best has by then.
  if (input.adaptiveReference) TRY(repriceWithAdaptiveReference(input));
  recodeBaseModeOverQps(input.prediction);
  m_rcDecision.finishCandidate();
  return ResultCode::Ok;
}

ResultCode RefinementMbEncoder::estimateNewMotion(ResidualPrediction residualPrediction) {
  const BaseResidualSubtraction subtraction(m_rcDecision.context, residualPrediction == ResidualPrediction::On);
  TRY(m_rcDecision.inter.estimateDirect16x16(residualPrediction));
  return m_rcDecision.inter.estimatePartitions(residualPrediction);
}

ResultCode RefinementMbEncoder::repriceWithAdaptiveReference(const MotionRefinementInput& input) {
  // Works on the pool's best in place, so no new candidate is started. The subtraction follows the
  // winner's own residual prediction flag, which keeps source and record in agreement.
  MacroblockCandidate& best = m_rcDecision.pool.getBest();
  const BaseResidualSubtraction subtraction(m_rcDecision.context, best.record.m_bResidualPrediction);
  best.prediction.loadFromPicture(input.basePrediction);
  TRY(input.adaptiveReference->compensateMbUnclipped(best.getNeighbourhood(), m_rcMb, best.prediction));
  m_rcDecision.evaluator.evaluateInterCandidate(best);
  return ResultCode::Ok;
}

TransformSizes RefinementMbEncoder::getBaseModeSizes() const {
  const DecisionContext& context = m_rcDecision.context;
  const bool isPSkip = getBase().isSkipOrDirect() && context.getHeader().isP();
  // Tested before the imposed size, so an 8x8 size that cannot be sent gives way to 4x4.
  if (isPSkip || !context.canSendTransform8x8(getBase())) return {.with4x4 = true, .with8x8 = false};
  if (context.baseTransform8x8) return onlySize(*context.baseTransform8x8);
  return {.with4x4 = true, .with8x8 = true};
}

void RefinementMbEncoder::recodeBaseModeOverQps(ConstPlanes prediction) {
  DecisionContext& context = m_rcDecision.context;
  const BaseResidualSubtraction subtraction(context);
  // The QP is free only while the base has no coded block. With slice QP 30 and a range of 2, five
  // QPs and both sizes make ten candidates; with a nonzero CBP, the layer's present QP is the only
  // one tried.
  const auto [lowest, highest] = getBase().getCbp() == 0 ? getQpRange() : std::pair(m_rcMb.layer.qp, m_rcMb.layer.qp);
  for (int qp = lowest; qp <= highest; ++qp) {
    context.tools.getTransformer().setQp(qp, roundingOf(m_cRequest.key));
    forEachSize(getBaseModeSizes(), [&](bool transform8x8) {
      MacroblockCandidate& work = m_rcDecision.pool.start(getBase().m_eMode);
      work.record.copyMotion(getBase());
      work.record.m_bBaseMode = work.record.m_bResidualPrediction = true;
      work.record.m_bTransform8x8 = transform8x8;
      work.prediction.loadFromPicture(prediction);
      m_rcDecision.evaluator.evaluateInterCandidate(work);
      m_rcDecision.pool.keepBetterCandidate();
    });
  }
}

void RefinementMbEncoder::encodeRefinementMb(ConstPlanes target) {
  // Without a key picture, a base coded as intra NxN still gets intra rounding, and startMb then
  // turns coefficient dropping off as well.
  const Rounding rounding = roundingOf(m_cRequest.key || getBase().isIntraNxN());
  startMb(nullptr, rounding);
  // Comes after startMb, which was given the full source: the candidates here must be measured
  // against the difference instead.
  m_rcDecision.context.source.loadFromPicture(target);

  MacroblockRecord& record = m_cRequest.neighbourhood.getCurrent();
  // A settled size leaves one candidate for each QP; otherwise 4x4 is offered at each QP, and 8x8
  // where the record may signal it.
  const bool settled = m_rcMb.isTransformSettled();
  const TransformSizes sizes = settled ? onlySize(m_rcMb.settledTransform8x8())
                                       : TransformSizes{true, m_rcDecision.context.canSendTransform8x8(record)};
  const auto [lowest, highest] = getQpRange();
  for (int qp = lowest; qp <= highest; ++qp)
    forEachSize(sizes, [&](bool transform8x8) { offerResidual(qp, transform8x8, rounding); });

  const MacroblockRecord& best = m_rcDecision.pool.getBest().record;
  record.m_auiCoeffCounts = best.m_auiCoeffCounts;
  m_rcMb.layer.levels = best.getLevels();
  m_rcMb.layer.qp = best.m_iQp;
  // An unsettled 8x8 choice is kept only if luma has coded levels. A winner with 8x8 and a luma
  // CBP of 0 is stored as 4x4.
  m_rcMb.layer.transform8x8 = best.m_bTransform8x8 && (settled || best.getLumaCbp() != 0);
}

void RefinementMbEncoder::offerResidual(int qp, bool transform8x8, Rounding rounding) {
  DecisionContext& context = m_rcDecision.context;
  context.tools.getTransformer().setQp(qp, rounding);
  MacroblockCandidate& work = m_rcDecision.pool.start(MbMode::Skip);
  work.record.copyMotion(m_cRequest.neighbourhood.getCurrent());
  // I_BL has the intra scaling matrices and, unlike the other intra modes, a reconstruction that may go unclipped.
  if (m_rcMb.intra) work.record.m_eMode = MbMode::IntraBase;
  work.record.m_iQp = static_cast<int8_t>(qp);
  work.record.m_bTransform8x8 = transform8x8;
  // The target has lost its prediction already, so a zero prediction makes the distortion of this
  // residual that of the picture.
  work.prediction.clear();
  m_rcDecision.residual.encodeLuma(work, context.dropping);
  m_rcDecision.residual.encodeChroma(work);
  // The CBP has to be current before the bits are counted, as it decides whether a QP delta is
  // paid for.
  work.updateCbp();
  work.fixSkippedQp();

  const MacroblockNeighbourhood& candidate = work.getNeighbourhood();
  work.bits = work.getResidualBits() + countCodedBlockPattern(candidate) +
              (work.record.getCbp() != 0 ? countMbQpDelta(candidate) : 0);
  // With lambda 20, 30 bits and a distortion of 500 cost 1100. A candidate of 1 bit is cheaper
  // only if its distortion is below 1080.
  work.cost = m_cRequest.lambda * work.bits + static_cast<double>(work.totalDistortion());
  m_rcDecision.pool.keepBetterCandidate();
}

}  // namespace quarvel
