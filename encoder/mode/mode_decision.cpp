/*
 * Opens and closes the decision of one macroblock: startMb sets up the shared context and pool,
 * and finishCandidate writes the best candidate to the record and to whichever pictures the
 * request names.
 */
#include "encoder/mode/mode_decision.h"

#include "common/picture/picture.h"

namespace quarvel {

ModeDecision::ModeDecision(const MotionSearchParams& searchParams) : inter(searchParams, context, pool) {}

void ModeDecision::startMb(const MacroblockNeighbourhood& mb, const MacroblockRequest& request, Rounding rounding) {
  context.startMb(mb, request, rounding);
  pool.initForMacroblock(mb);
}

void ModeDecision::finishCandidate() {
  MacroblockCandidate& best = pool.getBest();
  MacroblockRecord& record = best.record;
  // Intra NxN keeps the flag even without luma levels; in other modes it is dropped when no luma
  // is coded.
  if (!record.isIntraNxN() && record.getLumaCbp() == 0) record.m_bTransform8x8 = false;
  context.mb->getCurrent().copy(record);

  if (record.isInter() && record.m_bResidualPrediction && !context.getHeader().avc_rewrite_flag) {
    addMb(best.samples, best.samples, *context.baseResidual);
  }
  const MacroblockRequest& request = context.request;
  const MbLocation at = context.mb->getLocation();
  if (request.prediction) copyMb(request.prediction->getMb(at), best.prediction);
  if (request.residual && record.isIntra()) clearMacroblock(request.residual->getMb(at));
  // Taken before the clipping below, so the residual keeps the full range of the samples.
  if (request.residual && record.isInter()) subtractMb(request.residual->getMb(at), best.samples, best.prediction);
  if (request.reconstruction) {
    clipMb(best.samples, context.format);
    copyMb(request.reconstruction->getMb(at), best.samples);
  }
}

}  // namespace quarvel
