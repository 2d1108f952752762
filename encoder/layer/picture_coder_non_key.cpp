/*
 * Codes non-key pictures in separate passes over the whole picture. Estimation settles modes and
 * motion in the shared records, predictPicture compensates from the coding references and leaves
 * the signal to be coded in m_cDecoded, and encodeResidual codes that signal in place. Unless
 * refinement takes over, the prediction is then completed, added back and deblocked into the
 * chosen store. Estimation and coding may use different references, and each sets its own QP.
 */
#include "common/picture/mb_samples.h"
#include "encoder/layer/picture_coder.h"
#include "encoder/layer/qp_cascade.h"

namespace quarvel {
namespace {

using Compensation = PictureReconstructor::Compensation;

// The values of MGSControl from which the layers above lend their references.
constexpr int kEnhancedEstimation = 1;
constexpr int kEnhancedPrediction = 2;

// A step gets enhanced references once MGSControl reaches its value: 1 enhances estimation only, 2
// prediction as well. The topmost quality level keeps its own references whatever the setting,
// having no refinement above to borrow from.
ReferenceQuality getReferenceQuality(const LayerSettings& settings, int step) {
  const bool isTopQuality = settings.refinesBase && !settings.isRefinedAbove;
  return settings.config.m_iMGSControl >= step && !isTopQuality ? ReferenceQuality::Enhanced : ReferenceQuality::Own;
}

// The last test reads baseHeader without a null check, so adaptive_prediction_flag may be set only
// in pictures that have a base layer. The flag is tested first for that reason.
bool isSmoothingPossible(const PictureContext& context) {
  const SliceHeader& header = context.header;
  return header.adaptive_prediction_flag && header.use_smoothed_ref_flag && !header.avc_rewrite_flag &&
         context.baseHeader->getPps().constrained_intra_pred_flag;
}

}  // namespace

ResultCode PictureCoder::encodeNonKeyPicture(PictureContext& context) {
  TRY(estimatePicture(context));

  // The closed-loop store takes precedence where the picture has one, and in a closed-loop layer
  // the references are the layer's own, so that encoder and decoder predict from the same samples.
  const Store store = context.picture.has(Store::ClosedLoop) ? Store::ClosedLoop : context.picture.getBestStore();
  const ReferenceQuality quality = m_rcSettings.layer.isClosedLoop()
                                       ? ReferenceQuality::Own
                                       : getReferenceQuality(m_rcSettings, kEnhancedPrediction);
  const ReferenceLists lists = m_cReconstructor.buildRefLists(context, store, quality);
  TRY(predictPicture(context, lists));
  TRY(encodeResidual(context, lists));

  // Refinement fills the other stores.
  if (m_cRefinedStores && store != Store::ClosedLoop) return ResultCode::Ok;
  TRY(completePrediction(context, store, quality));
  PictureReconstructor::reconstructPicture(context, store, m_cPrediction, m_cDecoded);
  m_cReconstructor.deblockPicture(context, store, m_rcLayer.residual);
  return ResultCode::Ok;
}

ResultCode PictureCoder::estimatePicture(PictureContext& context) {
  setEstimationQp(context, m_rcSettings.layer);
  const ReferenceLists lists = m_cReconstructor.buildRefLists(context, context.picture.getBestStore(),
                                                              getReferenceQuality(m_rcSettings, kEnhancedEstimation));
  initWeights(context, lists);

  MacroblockRequest request = makeRequest(context);
  request.reconstruction = &m_cPrediction;
  if (context.header.isAvcSlice() && context.header.isB()) {
    // Direct prediction in the AVC layer reads the co-located picture, which a decoder lacks if it was discarded.
    request.direct8x8Allowed = !m_rcLayer.sip.isDiscardable(findColocatedPicture(context).frameIndex);
  }
  return context.forEachSlice(
      lists, [&](const SliceContext& slice) { return m_cSliceEncoder.estimateSlice(slice, request, &m_cMotionFile); });
}

// Leaves in m_cDecoded what is to be coded.
ResultCode PictureCoder::predictPicture(const PictureContext& context, const ReferenceLists& lists) {
  TRY(m_cReconstructor.compensatePicture(context, lists, Compensation::Plain, m_cPrediction));
  if (isSmoothingPossible(context)) {
    TRY(m_cReconstructor.compensatePicture(context, lists, Compensation::SmoothedBaseMode, m_cSmoothedPrediction));
  }
  const Picture& source = context.picture.source;
  // Fills m_cDecoded by macroblock type: for a source sample of 120 predicted as 117, an inter
  // macroblock holds 3 and an intra one holds 120. The modes must be final by now.
  context.records.forEachMb(context.structure, [&](const MacroblockRecord& record, const MbLocation& at) {
    if (record.isIntra()) {
      copyMb(m_cDecoded.getMb(at), source.getMb(at));
    } else {
      subtractMb(m_cDecoded.getMb(at), source.getMb(at), m_cPrediction.getMb(at));
    }
  });
  return ResultCode::Ok;
}

// Intra macroblocks are coded among residuals here. That is exact because non-key pictures have constrained intra
// prediction.
ResultCode PictureCoder::encodeResidual(PictureContext& context, const ReferenceLists& lists) {
  // Replaces the QP of the estimation pass, and has to precede both requests because they copy the
  // lambda.
  setPictureQp(context, m_rcSettings.layer);

  MacroblockRequest intra = makeRequest(context);
  // Both requests work on m_cDecoded, so the input is replaced by the decoded signal as the slices
  // are coded. Both also fill the layer's residual picture, which deblocking and the layers above
  // read.
  intra.reconstruction = &m_cDecoded;
  intra.residual = &m_rcLayer.residual;
  intra.prediction = &m_cPrediction;
  ResidualRequest inter{.lambda = context.lambda,
                        .qpRange = m_rcSettings.layer.m_iMaxDeltaQP,
                        .residual = &m_cDecoded,
                        .residualCopy = &m_rcLayer.residual,
                        .baseResidual = context.getBaseResidual(),
                        .baseFormat = intra.baseFormat};
  if (isSmoothingPossible(context)) {
    inter.source = &context.picture.source;
    inter.smoothedPrediction = &m_cSmoothedPrediction;
  }
  const bool recordMotion = m_cMotionFile.isWriting() && !context.header.isMbaffFrame();
  return writeSlices(context, lists, [&](const SliceContext& slice) {
    TRY(m_cSliceEncoder.encodeResidualSlice(slice, intra, inter));
    if (!recordMotion) return ResultCode::Ok;
    return slice.forEachMb(
        [&](const MacroblockNeighbourhood& mb, bool) { return m_cMotionFile.writeMb(mb.getCurrent()); });
  });
}

// Turns m_cPrediction into the prediction that a decoder of this layer forms.
ResultCode PictureCoder::completePrediction(const PictureContext& context, Store store, ReferenceQuality quality) {
  // The enhanced prediction was good for coding but is not what this layer alone can form, so it
  // is compensated again from the layer's own references.
  if (quality == ReferenceQuality::Enhanced) {
    const ReferenceLists own = m_cReconstructor.buildRefLists(context, store);
    return m_cReconstructor.compensatePicture(context, own, Compensation::AsCoded, m_cPrediction);
  }
  // With own references the plain prediction already fits; only macroblocks that chose smoothing
  // need their samples exchanged. Those were offered smoothing only if predictPicture had filled
  // m_cSmoothedPrediction for this picture.
  context.records.forEachMb(context.structure, [&](const MacroblockRecord& record, const MbLocation& at) {
    if (record.m_bSmoothedReference) copyMb(m_cPrediction.getMb(at), m_cSmoothedPrediction.getMb(at));
  });
  return ResultCode::Ok;
}

}  // namespace quarvel
