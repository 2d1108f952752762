/*
 * Takes a macroblock through its mode decision: an entry starts it in m_cDecision, calls the
 * estimators in a chosen order and ends in finishMb, which stores the winner and hands back its
 * cost. The estimators share one context and one candidate pool, so they compete without passing
 * results to each other. The order counts, because a later candidate must be strictly cheaper to
 * win and because some steps rework the best one found so far. Stage tells pictures that are coded
 * at once from those that are estimated first and get their residual coded later.
 */
#include "encoder/mode/macroblock_encoder.h"

#include "common/base/report.h"
#include "common/interlayer/inter_layer_predictor.h"
#include "encoder/mode/residual_reencoder.h"

namespace quarvel {
namespace {

using IntraKind = IntraEstimator::Kind;
using Variant = BaseLayerEstimator::Variant;

// The pool keeps the earlier of two equally cheap candidates, so this order is also the preference
// among kinds that cost the same.
constexpr auto kLargestFirst = {IntraKind::Intra16x16, IntraKind::Intra8x8, IntraKind::Intra4x4};
constexpr auto kSmallestFirst = {IntraKind::Intra4x4, IntraKind::Intra8x8, IntraKind::Intra16x16};

// The estimators rely on every active reference and on the base residual being there.
ResultCode checkInterPictures(const DecisionContext& context) {
  for (int list = 0; list < context.getHeader().getNumLists(); ++list) {
    const int active = context.getActiveRefs(list);
    const auto entries = context.getList(list).getEntries();
    // The order of these tests matters: first(active) is undefined beyond the end of the entries,
    // so the count is settled before they are looked at. With 3 active references and 2 entries,
    // the third test fails the list and first() is never called.
    if (active < 1 || active > kMaxActiveRefs || active > std::ssize(entries) ||
        std::ranges::count(entries.first(active), nullptr) > 0) {
      return reportFailure(ResultCode::Failure, "reference list %d does not hold its %d active pictures", list, active);
    }
  }
  // finishCandidate dereferences the base residual for a winner with residual prediction, so its
  // absence has to stop the decision before a candidate is offered.
  if (context.hasBase() && !context.baseResidual) {
    return reportFailure(ResultCode::Failure, "the base layer has no residual");
  }
  return ResultCode::Ok;
}

// A rewritten macroblock without levels of its own sends no QP, and the base's levels are scaled to the one it
// inherits.
void keepQpUnderRewrite(MacroblockNeighbourhood& mb) {
  // Has to run before startMb, because the candidates are coded at the QP that the record holds by
  // then.
  if (mb.getSliceHeader().avc_rewrite_flag) mb.getCurrent().m_iQp = static_cast<int8_t>(mb.getLastQp());
}

}  // namespace

ResultCode MacroblockEncoder::decideAvcModeMb(MacroblockNeighbourhood& mb, Picture& picture, double lambda) {
  const SliceHeader& header = mb.getSliceHeader();
  // Source and reconstruction are one picture here. Its samples must stay the source until
  // finishMb overwrites them with the winner, so nothing may write to it earlier.
  m_cDecision.startMb(mb, {.lambda = lambda, .source = &picture, .reconstruction = &picture},
                      header.use_base_prediction_flag ? Rounding::Intra : Rounding::Inter);
  if (!header.isIntra()) {
    TRY(checkInterPictures(m_cDecision.context));
    TRY(m_cDecision.inter.estimateSkip());
    TRY(m_cDecision.inter.estimateDirect16x16(ResidualPrediction::Off));
    TRY(m_cDecision.inter.estimatePartitions(ResidualPrediction::Off));
  }
  m_cDecision.intra.estimate(kLargestFirst,
                             header.isB() ? IntraEstimator::TypeRate::AsInSlice : IntraEstimator::TypeRate::AsInP);
  double cost = 0;
  return finishMb(Stage::Coding, cost);
}

ResultCode MacroblockEncoder::encodeAvcModeMb(MacroblockNeighbourhood& mb, Picture& picture, double lambda) {
  return locateFault(mb, decideAvcModeMb(mb, picture, lambda));
}

ResultCode MacroblockEncoder::encodeIntraMb(MacroblockNeighbourhood& mb, const MacroblockRequest& request,
                                            double& cost) {
  keepQpUnderRewrite(mb);
  m_cDecision.startMb(mb, request, Rounding::Intra);
  return locateFault(mb, decideIntraMb(cost));
}

ResultCode MacroblockEncoder::decideIntraMb(double& cost) {
  const DecisionContext& context = m_cDecision.context;
  // When the header admits nothing but intra BL over a base, that is the only candidate. Otherwise
  // the base's intra and the own modes compete, and a macroblock to which neither is open comes
  // out of finishMb as a failure.
  if (context.hasBase() && context.getHeader().intra_bl_only_flag) {
    TRY(m_cDecision.baseLayer.estimateIntraBl());
  } else {
    if (context.isOverIntraBase()) TRY(m_cDecision.baseLayer.estimateBaseIntra());
    if (getGates().ownModes) m_cDecision.intra.estimate(kLargestFirst);
  }
  return finishMb(Stage::Coding, cost);
}

ResultCode MacroblockEncoder::encodeInterMb(MacroblockNeighbourhood& mb, const MacroblockRequest& request,
                                            double& cost) {
  keepQpUnderRewrite(mb);
  m_cDecision.startMb(mb, request, Rounding::Intra);
  return locateFault(mb, decideInterMb(Stage::Coding, cost));
}

ResultCode MacroblockEncoder::estimateMb(MacroblockNeighbourhood& mb, const MacroblockRequest& request, double& cost) {
  // Replaces whatever QP the record came with. It must be set before startMb, as the candidates
  // take theirs from the record.
  mb.getCurrent().m_iQp = static_cast<int8_t>(mb.getSliceHeader().getSliceQp());
  m_cDecision.startMb(mb, request, Rounding::Inter);
  return locateFault(mb, decideInterMb(Stage::Estimation, cost));
}

// The check refuses what would leave a macroblock without a mode, so a decision that fails is a fault of this program.
ResultCode MacroblockEncoder::locateFault(const MacroblockNeighbourhood& mb, ResultCode result) {
  if (result == ResultCode::Ok) return result;
  const SliceHeader& header = mb.getSliceHeader();
  return reportFailure(result,
                       "layer %d, quality level %d, POC %d: the mode decision failed at macroblock (%d, %d) with "
                       "result %d; this is a fault of the program",
                       header.dependency_id, header.quality_level, header.getPoc(), mb.getColumn(), mb.getRow(),
                       static_cast<int>(result));
}

ResultCode MacroblockEncoder::reencodeResidual(MacroblockNeighbourhood& mb, const ResidualRequest& request) {
  return ResidualReencoder(m_cDecision, mb, request).run();
}

ResultCode MacroblockEncoder::motionCompensateMb(const MacroblockNeighbourhood& mb, Picture& target,
                                                 const Picture* baseTexture, Smoothing smoothing) {
  const Planes prediction = target.getMb(mb.getLocation());
  if (mb.getCurrent().isIntra()) {
    clearMacroblock(prediction);
    return ResultCode::Ok;
  }
  // The smoothing may be overridden for this one prediction, so it is set in a copy and the
  // decided record keeps its own flag.
  MacroblockRecord record;
  record.copyWithoutCoefficients(mb.getCurrent());
  if (smoothing != Smoothing::AsFlagged) record.m_bSmoothedReference = smoothing == Smoothing::On;
  TRY(m_cDecision.context.tools.getMotionCompensator().predictMb(mb, prediction,
                                                                 {.smoothingAllowed = true, .record = &record}));
  // The base's intra areas go in last, since the prediction above writes to the same samples and
  // would wipe them out.
  if (baseTexture && hasIntraBaseAreas(record, mb.getBase())) {
    fillFromIntraBase(prediction, baseTexture->getMb(mb.getLocation()), mb.getBase()->m_cIntraBaseAreas);
  }
  return ResultCode::Ok;
}

MacroblockEncoder::Gates MacroblockEncoder::getGates() const {
  const DecisionContext& context = m_cDecision.context;
  const MacroblockNeighbourhood& mb = *context.mb;
  // Here only candidates that take their mode from the base remain. The intra and inter gates stay
  // open, since estimateAllModes still needs the inter gate to offer the base mode.
  if (context.hasBase() && mb.isInCropWindow() && !context.getHeader().adaptive_prediction_flag) {
    return {.ownModes = false};
  }
  if (!mb.isMbaffField() || mb.isTopMb()) return {};
  // The second macroblock of a field pair is of the first one's kind, unless the base offers it motion.
  const bool intraPair = mb.getPartner().isIntra();
  // With an intra first macroblock and no base, this gives intra only; over a base with motion,
  // both kinds. With an inter first macroblock it gives inter only, whatever the base holds. The
  // base of the partner is only asked for once this macroblock is known to have a base.
  const bool baseHasMotion = mb.getBase() && (mb.getBase()->isInter() || context.getBaseOfPartner().isInter());
  return {.intra = intraPair, .inter = !intraPair || baseHasMotion};
}

ResultCode MacroblockEncoder::decideInterMb(Stage stage, double& cost) {
  DecisionContext& context = m_cDecision.context;
  TRY(checkInterPictures(context));
  // Residuals are not clipped where one layer may predict them from another's.
  if (stage == Stage::Coding || context.hasBase()) context.clipping = Clipping::Off;
  if (context.hasBase() && context.getHeader().intra_bl_only_flag) {
    // No motion search runs in this branch, so the slice's own lists take over at once. On the
    // other path recodeAgainstSliceLists makes that switch.
    context.lists = &context.mb->getSlice().getLists();
    if (context.isOverInterBase()) TRY(m_cDecision.baseLayer.estimateBaseMode(Variant::Plain));
    TRY(m_cDecision.baseLayer.estimateIntraBl());
  } else {
    TRY(estimateAllModes(stage));
  }
  return finishMb(stage, cost);
}

ResultCode MacroblockEncoder::estimateAllModes(Stage stage) {
  const DecisionContext& context = m_cDecision.context;
  const Gates gates = getGates();
  const bool inter = gates.inter && !context.getHeader().isIntra();
  if (stage == Stage::Estimation && gates.ownModes && !context.mb->isMbaff()) TRY(estimateSkip());
  // Residual prediction goes first, so that a tie falls to it and
  // estimateWithoutResidualPrediction can leave out what was already tried here.
  if (inter && context.hasBase()) TRY(estimateWithResidualPrediction());
  if (context.isOverIntraBase()) TRY(m_cDecision.baseLayer.estimateBaseIntra());
  if (inter && gates.ownModes) TRY(estimateWithoutResidualPrediction(stage));
  if (context.request.searchLists) TRY(recodeAgainstSliceLists());
  if (gates.intra && gates.ownModes) {
    m_cDecision.intra.estimate(stage == Stage::Coding ? kLargestFirst : kSmallestFirst);
  }
  return context.request.lowComplexity ? codeLowComplexityWinner(stage) : ResultCode::Ok;
}

// Skip is tried at different points: first in an estimation, after the base mode in a full coding
// without search lists, and otherwise only once the winner turns out to resemble it. A request
// that forbids skip yields Ok, so callers need not ask and the remaining candidates go on
// competing.
ResultCode MacroblockEncoder::estimateSkip() {
  return m_cDecision.context.request.skipAllowed ? m_cDecision.inter.estimateSkip() : ResultCode::Ok;
}

// Two callers depend on this answer: one runs the search by it, the other leaves out its
// partitions because that search has covered them. A condition added to only one of them could
// leave a macroblock without a partition search.
bool MacroblockEncoder::searchesWithResidualPrediction() const {
  const DecisionContext& context = m_cDecision.context;
  return context.hasBase() && !context.isOverIntraBase() && getGates().ownModes &&
         (context.isResidualPredictionForced() || !context.getHeader().avc_rewrite_flag);
}

ResultCode MacroblockEncoder::estimateWithResidualPrediction() {
  DecisionContext& context = m_cDecision.context;
  if (context.isOverIntraBase()) return ResultCode::Ok;
  // Stays alive to the end of the function, so all the candidates below are offered under it.
  // finishCandidate adds the base residual back to a winner of this kind.
  const BaseResidualSubtraction subtraction(context);

  if (context.isOverInterBase()) {
    // Over a zero base residual the base mode is left to estimateWithoutResidualPrediction, which
    // picks the cheaper flag, unless the prediction is forced.
    if (context.isResidualPredictionForced() || !context.isBaseResidualZero()) {
      TRY(m_cDecision.baseLayer.estimateBaseMode(Variant::ResidualPrediction));
    }
    if (context.isSmoothingOffered() && context.request.baseConstrainedIntra && !context.request.searchLists) {
      TRY(m_cDecision.baseLayer.estimateBaseMode(Variant::SmoothedReference));
    }
  }
  if (!searchesWithResidualPrediction()) return ResultCode::Ok;
  TRY(m_cDecision.inter.estimateDirect16x16(ResidualPrediction::On));
  return m_cDecision.inter.estimatePartitions(ResidualPrediction::On);
}

ResultCode MacroblockEncoder::estimateWithoutResidualPrediction(Stage stage) {
  const DecisionContext& context = m_cDecision.context;
  const MacroblockRequest& request = context.request;
  const bool zeroResidual = context.hasBase() && context.isBaseResidualZero();
  if (context.isOverInterBase()) {
    // Over a zero residual the flag means nothing, and CABAC codes its likelier value more cheaply.
    const bool flagged = zeroResidual && context.getHeader().isCabac();
    TRY(m_cDecision.baseLayer.estimateBaseMode(flagged ? Variant::ResidualPrediction : Variant::Plain));
  }
  // The two cases left out here get their chance at skip later, in codeLowComplexityWinner and
  // recodeAgainstSliceLists.
  if (stage == Stage::Coding && !request.lowComplexity && !request.searchLists) TRY(estimateSkip());
  if (context.isResidualPredictionForced()) return ResultCode::Ok;
  TRY(m_cDecision.inter.estimateDirect16x16(ResidualPrediction::Off));
  // Over a zero residual the partitions would only repeat the costs that they had with residual prediction.
  if (zeroResidual && searchesWithResidualPrediction()) return ResultCode::Ok;
  return m_cDecision.inter.estimatePartitions(ResidualPrediction::Off);
}

// So far the candidates were predicted from the pictures that stand in for the references.
ResultCode MacroblockEncoder::recodeAgainstSliceLists() {
  DecisionContext& context = m_cDecision.context;
  // Stands before the early return because the switch is needed even if nothing is recoded: later
  // steps work on the same context.
  context.lists = &context.mb->getSlice().getLists();
  MacroblockCandidate& best = m_cDecision.pool.getBest();
  if (!best.isDecided() || best.record.isIntra()) return ResultCode::Ok;
  {
    // Set up according to the winner's own flag, and confined to this block so that it has ended
    // before skip is offered below.
    const BaseResidualSubtraction subtraction(context, best.record.m_bResidualPrediction);
    TRY(m_cDecision.evaluator.predict(best));
    // At low complexity only the prediction is renewed; codeLowComplexityWinner does the coding
    // afterwards.
    if (!context.request.lowComplexity) m_cDecision.evaluator.evaluateInterCandidate(best);
  }
  const bool movesLikeSkip =
      best.record.m_eMode == MbMode::Inter16x16 && best.record.m_acMotion[0][0] == context.mb->getSkipMv();
  return movesLikeSkip && getGates().ownModes ? estimateSkip() : ResultCode::Ok;
}

// The low-complexity decision compares most inter candidates without coding them.
ResultCode MacroblockEncoder::codeLowComplexityWinner(Stage stage) {
  const MacroblockRecord& record = m_cDecision.pool.getBest().record;
  if (record.isIntra()) return ResultCode::Ok;
  const bool resemblesSkip =
      record.m_eMode == MbMode::Inter16x16 && record.getCbp() == 0 && record.m_acMotion[0].getRefIdx(0) == kFirstRef;
  if (stage == Stage::Coding && resemblesSkip) TRY(estimateSkip());
  // Fetched anew, because estimateSkip may have made another candidate the best. The reference
  // taken at the top would then no longer be the winner's record.
  MacroblockCandidate& best = m_cDecision.pool.getBest();
  TRY(m_cDecision.evaluator.predict(best));
  m_cDecision.evaluator.evaluateInterCandidate(best);
  return ResultCode::Ok;
}

ResultCode MacroblockEncoder::finishMb(Stage stage, double& cost) {
  const DecisionContext& context = m_cDecision.context;
  const SliceHeader& header = context.getHeader();
  MacroblockCandidate& best = m_cDecision.pool.getBest();
  if (!best.isDecided()) {
    return reportFailure(ResultCode::Failure, "macroblock (%d, %d) is left without a mode", context.mb->getColumn(),
                         context.mb->getRow());
  }
  // A reference into the pool: the corrections below have to reach the record that finishCandidate
  // copies out.
  MacroblockRecord& record = best.record;
  if (record.isIntraBase()) {
    record.m_bIntraBl = header.intra_bl_only_flag;
    // Where the flag is not sent, the record holds what the decoder infers.
    if (header.isIntra() || !header.adaptive_residual_prediction_flag) {
      record.m_bResidualPrediction = context.isResidualPredictionForced();
    }
  }
  // Must precede finishCandidate, or the macroblock would receive the record with the uncorrected
  // QP.
  best.fixSkippedQp();
  m_cDecision.finishCandidate();
  using Share = ExpectedDistortion::List1Share;
  ExpectedDistortion(context).updateMap(record, stage == Stage::Coding ? Share::Whole : Share::Half);
  // Written on success only; after a failure the caller's variable holds what it held before.
  cost = best.cost;
  return ResultCode::Ok;
}

}  // namespace quarvel
