/*
 * Searches for the cheapest coding of a given residual, which takes the place of the source
 * picture, so that the prediction is either zero or the base layer's residual. The run goes from
 * variant to QP to transform size; `price` sets the cost of each coding, the candidate pool keeps
 * the best, and `store` writes it to the macroblock and the residual pictures. The variants share
 * the context and the transformer, whose QP is set anew for each trial. The smoothed variant
 * overwrites the context's source and therefore has to come last.
 */
#include "encoder/mode/residual_reencoder.h"

#include <cstdio>

#include "common/base/report.h"
#include "common/picture/picture.h"
#include "encoder/entropy/macroblock_syntax_writer.h"
#include "encoder/entropy/rate_counter.h"
#include "encoder/mode/transform_trials.h"

namespace quarvel {

ResidualReencoder::ResidualReencoder(ModeDecision& decision, const MacroblockNeighbourhood& mb,
                                     const ResidualRequest& request)
    : m_rcContext(decision.context),
      m_rcPool(decision.pool),
      m_rcMb(mb),
      m_rcHeader(mb.getSliceHeader()),
      m_rcRequest(request) {
  decision.startMb(mb,
                   {.lambda = request.lambda,
                    .source = request.residual,
                    .baseResidual = request.baseResidual,
                    .baseFormat = request.baseFormat},
                   Rounding::Inter);
  // Residual samples can be negative, and clipping them to the sample range would destroy them.
  m_rcContext.clipping = Clipping::Off;
}

bool ResidualReencoder::isTried(Variant variant) const {
  // Forced residual prediction leaves no choice, so this comes before the tests that could rule
  // the variant out, even that for a zero residual.
  if (m_rcContext.isResidualPredictionForced()) return variant == Variant::ResidualPrediction;
  if (variant == Variant::Plain) return true;
  if (!m_rcContext.hasBase() || m_rcHeader.intra_bl_only_flag) return false;
  if (m_rcContext.isBaseResidualBlocked() && !m_rcHeader.avc_rewrite_flag) return false;
  // Over a zero residual, residual prediction could at best equal the plain variant.
  if (variant == Variant::ResidualPrediction) return !m_bZeroBaseResidual;
  return m_rcMb.getCurrent().m_bBaseMode && m_rcContext.isSmoothingOffered() && m_rcRequest.smoothedPrediction;
}

// A set residual prediction flag has to be sent, so it prevents a skip even if the coded block
// pattern is zero.
bool ResidualReencoder::isSkipped(const MacroblockRecord& record) const {
  return record.isSkipOrDirect() && record.getCbp() == 0 && !record.m_bResidualPrediction;
}

int ResidualReencoder::countSkipConversion(MacroblockCandidate& work) const {
  const MacroblockNeighbourhood& mb = work.getNeighbourhood();
  convertPSkip(mb);
  const int bits = countMbType(mb) + countMotion(mb, 0);
  // The mode is put back because `price` may run again for the other transform size and must still
  // recognise a skip.
  work.record.m_eMode = MbMode::Skip;
  return bits;
}

void ResidualReencoder::price(MacroblockCandidate& work, int qp) const {
  const MacroblockNeighbourhood& mb = work.getNeighbourhood();
  MacroblockRecord& record = work.record;
  record.m_iQp = static_cast<int8_t>(qp);
  // The pattern comes first: the QP correction and the bit counts below depend on whether there
  // are levels.
  work.updateCbp();
  work.fixSkippedQp();
  work.bits = work.getResidualBits() + countCodedBlockPattern(mb) + (record.getCbp() != 0 ? countMbQpDelta(mb) : 0);
  if (m_rcHeader.isP() && record.isSkipOrDirect() && !isSkipped(record)) work.bits += countSkipConversion(work);
  // Replaces the sum instead of adding to it, as a skipped macroblock sends neither pattern nor
  // residual.
  if (m_rcHeader.isB() && isSkipped(record)) work.bits = getSkippedBits(m_rcHeader);
  work.cost = m_rcContext.rdCost.getCostExact(work.bits, work.totalDistortion());
  // The base's levels were scaled to a QP that the decoder would not learn.
  if (m_rcHeader.avc_rewrite_flag && record.m_iQp != qp) work.cost = CodingCost::kUndecided;
}

void ResidualReencoder::tryQp(Variant variant, int qp) {
  const bool smoothed = variant == Variant::SmoothedReference;
  m_rcContext.tools.getTransformer().setQp(qp, smoothed ? Rounding::Intra : Rounding::Inter);
  MacroblockCandidate& work = m_rcPool.start(MbMode::Skip);
  work.record.copyMotion(m_rcMb.getCurrent());
  work.record.m_bResidualPrediction = variant != Variant::Plain;
  work.record.m_bSmoothedReference = smoothed;
  // Under rewrite the base is subtracted as levels, so a prediction from its samples would count
  // it twice.
  if (variant == Variant::Plain || m_rcHeader.avc_rewrite_flag) {
    work.prediction.clear();
  } else {
    work.prediction.loadFromPicture(*m_rcContext.baseResidual);
  }
  const TransformTrials trials = {.sizes = m_rcContext.getTransformSizes(work.record),
                                  .dropping = smoothed ? Dropping::None : Dropping::Cheap};
  tryTransformSizes(m_rcContext, m_rcPool, trials, [&](MacroblockCandidate& coded) { price(coded, qp); });
}

void ResidualReencoder::tryVariant(Variant variant) {
  if (variant == Variant::SmoothedReference) {
    const MbLocation at = m_rcMb.getLocation();
    // Replaces the context's source with what the smoothed prediction leaves of the original
    // picture. Nothing puts the old source back.
    subtractMb(m_rcContext.source, m_rcRequest.source->getMb(at), m_rcRequest.smoothedPrediction->getMb(at));
  }
  const int centre = m_rcMb.getCurrent().m_iQp;
  // Clipping shortens the range at its ends: a centre of 1 with a qpRange of 3 tries QP 0 to 4.
  const int last = clip3(0, kMaxQp, centre + m_rcRequest.qpRange);
  for (int qp = clip3(0, kMaxQp, centre - m_rcRequest.qpRange); qp <= last; ++qp) tryQp(variant, qp);
  // Under rewrite `price` refuses codings whose QP was corrected, so possibly none is left.
  if (m_rcPool.getBest().isDecided() || !m_rcHeader.avc_rewrite_flag) return;
  std::fprintf(stderr, "no mode is selected at poc %d, MB(%d, %d)", m_rcHeader.getPoc(), m_rcMb.getRow(),
               m_rcMb.getColumn());
  tryQp(variant, m_rcMb.getLastQp());  // the one QP that needs no levels to be sent
}

void ResidualReencoder::store(const MacroblockCandidate& best) {
  MacroblockRecord& record = m_rcMb.getCurrent();
  best.storeResidualToMb(record);
  record.m_bSmoothedReference = best.record.m_bSmoothedReference;
  // Tested after the residual is stored, since the answer depends on the new pattern and flag.
  if (!isSkipped(record)) {
    // Carries out on the macroblock the conversion that countSkipConversion only priced.
    if (m_rcHeader.isP() && record.isSkipOrDirect()) convertPSkip(m_rcMb);
    // Over a zero residual the flag means nothing, and CABAC codes its likelier value more cheaply.
    if (m_bZeroBaseResidual && m_rcHeader.isCabac() && m_rcHeader.adaptive_residual_prediction_flag) {
      record.m_bResidualPrediction = true;
    }
  }
  for (Picture* picture : {m_rcRequest.residual, m_rcRequest.residualCopy}) {
    if (picture) copyMb(picture->getMb(m_rcMb.getLocation()), best.samples);
  }
}

ResultCode ResidualReencoder::run() {
  if (m_rcContext.hasBase()) {
    if (!m_rcContext.baseResidual) return reportFailure(ResultCode::Failure, "the base layer has no residual");
    // Has to be known before the loop, because isTried leaves out residual prediction over a zero
    // residual.
    m_bZeroBaseResidual = m_rcContext.isBaseResidualZero();
  }
  for (const Variant variant : {Variant::Plain, Variant::ResidualPrediction, Variant::SmoothedReference}) {
    if (isTried(variant)) tryVariant(variant);
  }
  const MacroblockCandidate& best = m_rcPool.getBest();
  // Returns before `store`, so no failed result reaches the residual pictures.
  if (!best.isDecided()) {
    return reportFailure(ResultCode::Failure, "POC %d: no residual coding fits a macroblock", m_rcHeader.getPoc());
  }
  store(best);
  return ResultCode::Ok;
}

}  // namespace quarvel
