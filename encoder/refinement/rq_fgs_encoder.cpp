/*
 * Encodes the refinement slices of a picture: it settles motion and levels for all macroblocks of
 * a slice first and only then writes them, as far as a bit limit allows. A slice runs through
 * startSlice, one or more calls of encodeSlice, and finishSlice. Between two calls of encodeSlice,
 * mergeFragment can add what has been coded so far to the picture's quality; the next call undoes
 * that before it continues. The macroblock states and the picture's records are shared by all
 * these steps.
 */
#include "encoder/refinement/rq_fgs_encoder.h"

#include "common/picture/mb_sample_buffer.h"
#include "encoder/refinement/mb_requantizer.h"

namespace quarvel {

RQFGSEncoder::RQFGSEncoder(const BaseQuality& picture, const RefinementSource& source, MacroblockEncoder& mbEncoder)
    : FgsCoderBase(picture),
      m_cSource(source),
      m_rcMbEncoder(mbEncoder),
      m_cKnownResidual(source.source.getFormat()),
      m_cLimits{source.coefficientBudget} {}

ResultCode RQFGSEncoder::startSlice(const SliceHeader& refinement, const RefinementLayer& layer) {
  m_cSlice = describeSlice(refinement);
  prepareMacroblockData(refinement, m_cSlice);
  m_rcMbEncoder.initSlice(m_cMotionHeader);
  // Motion has to be final before requantizing, as the residual target is taken from the
  // prediction it gives. The writer comes last because creating it already codes the slice start.
  if (m_cSlice.refinesMotion) TRY(refineMotion(layer));
  TRY(requantizeSlice(layer));
  m_pcWriter = RefinementSliceWriter::create(m_cSlice, m_cMotionHeader, m_cLimits,
                                             [this](const RefinementMb& mb) { return getLayerNeighbourhood(mb); });
  return ResultCode::Ok;
}

RefinementMbEncoder RQFGSEncoder::makeMbEncoder(RefinementMb& mb, const MacroblockNeighbourhood& neighbourhood,
                                                const RefinementLayer& layer) {
  return {m_rcMbEncoder.getDecision(),
          {neighbourhood, m_cSource.source, layer.lambda, m_cSource.qpRange, isKey(), m_cSource.inheritedLimits},
          mb};
}

ResultCode RQFGSEncoder::refineMotion(const RefinementLayer& layer) {
  for (RefinementMb* mb : m_cSlice.mbs) {
    // Intra macroblocks have no motion to refine.
    if (mb->intra) continue;
    const MacroblockNeighbourhood neighbourhood = getLayerNeighbourhood(*mb);
    MbSampleBuffer prediction;
    TRY(predictMb(*mb, neighbourhood, layer, prediction));
    // The residual so far is rebuilt at the macroblock's own place in a picture that is reused
    // throughout the slice.
    reconstructMbResidual(*mb, m_cKnownResidual.getMb(locate(*mb)));
    const MotionRefinementInput input = {m_cKnownResidual, prediction, layer.adaptiveReference,
                                         m_cSource.prediction.getMb(locate(*mb))};
    TRY(makeMbEncoder(*mb, neighbourhood, layer).refineMotionMb(input));
    noteMotion(*mb);
  }
  return ResultCode::Ok;
}

ResultCode RQFGSEncoder::requantizeSlice(const RefinementLayer& layer) {
  for (RefinementMb* mb : m_cSlice.mbs) {
    const MacroblockNeighbourhood neighbourhood = getLayerNeighbourhood(*mb);
    MbSampleBuffer target;
    TRY(predictMb(*mb, neighbourhood, layer, target));
    // The buffer holds the prediction first and the difference afterwards. A source sample of 120,
    // a prediction of 100 and a base residual of 5 leave a target of 15.
    subtractMb(target, m_cSource.source.getMb(locate(*mb)), target);
    if (mb->quality.usesBaseResidual && !mb->layer.forgetsBase)
      subtractMb(target, target, m_cPicture.baseResidual->getMb(locate(*mb)));

    // With the QP settled, only levels remain to be found; otherwise the rate-distortion search
    // chooses the QP as well.
    if (mb->isQpSettled()) {
      requantizeMb(*mb, neighbourhood.getCurrent(), target);
    } else {
      makeMbEncoder(*mb, neighbourhood, layer).encodeRefinementMb(target);
    }
  }
  return ResultCode::Ok;
}

// A key picture keeps the prediction of its base quality: new motion only moves its adaptive reference.
ResultCode RQFGSEncoder::predictMb(const RefinementMb& mb, const MacroblockNeighbourhood& motion,
                                   const RefinementLayer& layer, Planes prediction) const {
  // Motion is compensated afresh only for inter macroblocks outside key pictures whose motion was
  // refined or is not base mode. The others start from the stored prediction, with the adaptive
  // reference applied if there is one.
  if (!isKey() && (mb.quality.motionRefined || !motion.getCurrent().m_bBaseMode) && !mb.intra)
    return m_cCompensator.predictMb(motion, prediction);
  copyMb(prediction, m_cSource.prediction.getMb(locate(mb)));
  return layer.adaptiveReference ? layer.adaptiveReference->compensateMbUnclipped(motion, mb, prediction)
                                 : ResultCode::Ok;
}

void RQFGSEncoder::requantizeMb(RefinementMb& mb, const MacroblockRecord& decided, ConstPlanes target) {
  const bool smoothed = m_cPicture.records.getRecord(mb.address).m_bSmoothedReference;
  m_cTransformer.setQp(mb.layer.qp, mb.intra || isKey() || smoothed ? Rounding::Intra : Rounding::Inter);
  // Set before the requantizer runs, since it works on the layer's transform size. A settled size,
  // or that of an intra macroblock, is left as it is.
  if (!mb.isTransformSettled() && !mb.intra) mb.layer.transform8x8 = decided.m_bTransform8x8;
  MbRequantizer(m_cTransformer, mb, mb.intra || isKey()).requantizeMb(target);
}

bool RQFGSEncoder::encodeSlice(int64_t bitLimit) {
  // A backup exists only after mergeFragment. The writer must go on from the states it stopped
  // with, not from merged ones.
  if (m_pcBackup) restoreMbData();
  m_cLimits.bits = bitLimit;
  return m_pcWriter->encodeCycles();
}

ResultCode RQFGSEncoder::finishSlice() {
  dequantizeAndMergeRange(m_cSlice);
  return m_pcWriter->finish();
}

void RQFGSEncoder::mergeFragment() {
  // Saved first, because merging changes the states and records.
  backupMbData();
  dequantizeAndMergeRange(m_cSlice);
}

void RQFGSEncoder::backupMbData() {
  m_pcBackup = std::make_unique<Backup>(m_cSource.source.getFormat());
  m_pcBackup->mbs = m_acMbs;
  m_pcBackup->records.copyMotionData(m_cPicture.records);
}

// In place, because the slice and the neighbour links point at the states.
void RQFGSEncoder::restoreMbData() {
  std::ranges::copy(m_pcBackup->mbs, m_acMbs.begin());
  m_cPicture.records.copyMotionData(m_pcBackup->records);
  // Dropping the backup makes sure that one merge is undone once; later calls leave the states
  // alone until the next merge.
  m_pcBackup.reset();
}

}  // namespace quarvel
