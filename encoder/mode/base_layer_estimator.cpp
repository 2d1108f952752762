/*
 * Offers the macroblock modes that take their prediction from the base layer. Base mode copies the
 * partition and motion of the base macroblock, after checks that this layer can use them, and
 * hands the candidate to the evaluator. For intra prediction there are two paths: the base layer's
 * texture serves as the prediction, or, with AVC rewriting, the intra estimator searches modes of
 * the base macroblock's kind. Candidates are built in the shared pool.
 */
#include "encoder/mode/base_layer_estimator.h"

#include <cstdio>

#include "common/base/report.h"
#include "common/picture/picture.h"
#include "encoder/mode/transform_trials.h"

namespace quarvel {

BaseLayerEstimator::BaseLayerEstimator(DecisionContext& context, CandidatePool& pool, IntraEstimator& intra)
    : m_rcContext(context), m_rcPool(pool), m_rcIntra(intra), m_cEvaluator(context, pool) {}

// The base layer may have more references than this one.
bool BaseLayerEstimator::hasUsableReferences(const MacroblockRecord& base) const {
  for (int list = 0; list < 2; ++list) {
    // An index equal to the count still passes: with two active references 2 is accepted and 3 is
    // not.
    if (std::ranges::max(base.m_acMotion[list].m_aiRefIdx) > m_rcContext.getActiveRefs(list)) return false;
  }
  return true;
}

// A field macroblock over a pair of frame macroblocks inherits from both, so they must be of one kind.
bool BaseLayerEstimator::isBasePairConsistent() const {
  const MacroblockNeighbourhood& mb = *m_rcContext.mb;
  const MacroblockRecord& base = *mb.getBase();
  // Only a field macroblock over frame macroblocks draws on both of the pair. In the other cases
  // the partner does not matter.
  if (!mb.isMbaffField() || base.m_bField) return true;
  const MacroblockRecord& partner = m_rcContext.getBaseOfPartner();
  if (base.isIntra() != partner.isIntra()) {
    std::printf("  %d %d ", static_cast<int>(base.m_eMode), static_cast<int>(partner.m_eMode));
    return false;
  }
  if (base.m_iSliceIndex != partner.m_iSliceIndex) {
    std::printf("  %d %d ", base.m_iSliceIndex, partner.m_iSliceIndex);
    return false;
  }
  return true;
}

// Scaled up to this layer, the base layer's vectors may leave the range that this layer's level allows, or that the
// layers inheriting from it can carry.
bool BaseLayerEstimator::isWithinLevel(const MacroblockRecord& base) const {
  const MotionVectorRange range = m_rcContext.getMvRange();
  for (const MacroblockMotion& motion : base.m_acMotion) {
    for (int block = 0; block < 16; ++block) {
      // Blocks that do not use this list are skipped, as their vectors mean nothing.
      if (motion.getRefIdx(block) >= kFirstRef && !range.contains(motion[block])) return false;
    }
  }
  return true;
}

ResultCode BaseLayerEstimator::estimateBaseMode(Variant variant) {
  const MacroblockRecord& base = *m_rcContext.mb->getBase();
  // A base macroblock that cannot be inherited is no error: the method returns before it starts a
  // candidate, and the other modes compete without this one.
  if (!hasUsableReferences(base) || !isBasePairConsistent() || !isWithinLevel(base) ||
      !m_rcContext.allowance.admits(base)) {
    return ResultCode::Ok;
  }
  MacroblockRecord& record = m_rcPool.start(base.m_eMode).record;
  record.m_aeBlockModes = base.m_aeBlockModes;
  record.m_acMotion = base.m_acMotion;
  // The flags came along with the copied motion, but base mode takes over the vectors as they are.
  for (MacroblockMotion& motion : record.m_acMotion) motion.m_uiMotionPredFlags = 0;
  record.m_bBaseMode = true;
  // The smoothed reference is tried only together with residual prediction, so that variant sets
  // both flags.
  record.m_bResidualPrediction = variant != Variant::Plain;
  record.m_bSmoothedReference = variant == Variant::SmoothedReference;
  return m_cEvaluator.offer();
}

void BaseLayerEstimator::estimateRewrittenIntra() {
  using Kind = IntraEstimator::Kind;
  const MacroblockRecord& base = *m_rcContext.mb->getBase();
  if (base.isIntraNxN()) m_rcIntra.estimateLikeBase(base.m_bTransform8x8 ? Kind::Intra8x8 : Kind::Intra4x4);
  if (base.isIntra16x16()) m_rcIntra.estimateLikeBase(Kind::Intra16x16);
  // Under rewriting a base macroblock that is itself predicted from texture has no counterpart
  // here, so it yields a message and no candidate.
  if (base.isIntraBase()) std::printf("Check if AvcRewriteFlag is on for all the layers below the current layer\n");
}

ResultCode BaseLayerEstimator::estimateBaseIntra() {
  if (!m_rcContext.request.baseIntraAllowed) return ResultCode::Ok;
  if (!m_rcContext.getHeader().avc_rewrite_flag) return estimateIntraBl();
  estimateRewrittenIntra();
  return ResultCode::Ok;
}

ResultCode BaseLayerEstimator::estimateIntraBl() {
  const SliceHeader& header = m_rcContext.getHeader();
  const Picture* texture = m_rcContext.request.baseTexture;
  // The request has allowed this mode, so a missing texture is a failure and not just a mode to
  // skip.
  if (!texture || header.avc_rewrite_flag) return reportFailure(ResultCode::Failure, "no base texture to predict from");

  MacroblockCandidate& work = m_rcPool.start(MbMode::IntraBase);
  work.record.m_bBaseMode = true;
  work.record.m_bResidualPrediction = header.isCabac();  // means nothing here, and the likelier value is cheaper
  work.prediction.loadFromPicture(texture->getMb(m_rcContext.mb->getLocation()));
  const TransformTrials trials = {
      .sizes = {.with8x8 = header.getPps().transform_8x8_mode_flag},
      .dropping = Dropping::None,
      .expected = header.intra_bl_only_flag ? 0 : ExpectedDistortion(m_rcContext).ofIntraBase()};
  tryTransformSizes(m_rcContext, m_rcPool, trials,
                    [&](MacroblockCandidate& coded) { estimateRate(m_rcContext, coded, 0); });
  return ResultCode::Ok;
}

}  // namespace quarvel
