/*
 * Rebuilds the stores of a picture from its refinement layers and keeps the quality levels of key
 * pictures for predicting the next one. startPicture comes first, then startLayer and finishLayer
 * around each refinement, and finishPicture at the end; fillWorkingStore may be called in between
 * to fix the working store at an earlier layer. The context and the prediction are held by pointer
 * from startPicture on, so both must live until finishPicture is done.
 */
#include "encoder/layer/refined_stores.h"

namespace quarvel {

Picture& RefinedStores::KeyLevels::make(int level, const VideoFormat& format) {
  if (!pictures[level]) pictures[level] = std::make_unique<Picture>(format);
  // Also lowers the mark: level 0 of a new key picture hides the higher levels, whose pictures
  // stay allocated for reuse.
  highest = level;
  return *pictures[level];
}

// The last three members each take their format from the one before, so they must be declared in
// this order.
RefinedStores::RefinedStores(LayerState& layer, const PictureReconstructor& reconstructor)
    : m_rcLayer(layer),
      m_rcReconstructor(reconstructor),
      m_cBlend(layer.settings.layer.m_cFormat),
      m_cResidual(m_cBlend.getFormat()),
      m_cWorkingRecords(m_cResidual.getFormat(), CoefficientStorage::Shared) {}

ResultCode RefinedStores::startPicture(const PictureContext& context, Picture& prediction) {
  m_pcContext = &context;
  m_pcPrediction = &prediction;
  // reconstruct applies the adaptive reference whenever there is one, so that of a key picture
  // must not survive into the next picture.
  m_cAdaptive.reset();
  m_bWorkingStoreFilled = false;
  if (!context.picture.isKey()) {
    m_cLists = m_rcReconstructor.buildRefLists(context, context.picture.getBestStore());
    return m_rcReconstructor.compensatePicture(context, m_cLists, PictureReconstructor::Compensation::AsCoded,
                                               prediction);
  }
  // The swap must precede the copy, or level 0 of the previous key picture would be overwritten.
  std::swap(m_cPreviousKey, m_cCurrentKey);
  m_cCurrentKey.make(0, m_cResidual.getFormat()).copyAll(m_rcLayer.keyReference);
  m_cLists.reset();
  if (context.header.isP())
    m_cLists = PictureReconstructor::buildKeyRefList(context, *m_cPreviousKey.find(kMaxFgsLayers));
  return ResultCode::Ok;
}

ResultCode RefinedStores::startLayer(const SliceHeader& refinement) {
  if (!m_pcContext->picture.isKey() || !m_pcContext->header.isP()) return ResultCode::Ok;
  return m_cAdaptive.emplace(m_pcContext->header, refinement)
      .appendReference(m_cPreviousKey.find(refinement.quality_level), m_cPreviousKey.find(0));
}

ResultCode RefinedStores::finishLayer(const RQFGSEncoder& encoder, int level) {
  if (!m_pcContext->picture.isKey() || !keepsEveryLevel()) return ResultCode::Ok;
  // Not filtered, unlike a store. The scratch residual leaves the layer's own untouched, and the
  // store argument has no effect on key pictures.
  return reconstruct(encoder, Store::Working, m_cCurrentKey.make(level, m_cResidual.getFormat()), m_cResidual);
}

ResultCode RefinedStores::fillWorkingStore(const RQFGSEncoder& encoder) {
  m_bWorkingStoreFilled = true;
  // Later layers may change the motion, so the state that belongs to the working store is saved
  // here.
  m_cWorkingRecords.copyMotionData(m_pcContext->records);
  return fillStore(encoder, Store::Working, m_rcLayer.residual);
}

ResultCode RefinedStores::finishPicture(const RQFGSEncoder& encoder) {
  const LayerPicture& picture = m_pcContext->picture;
  if (!m_bWorkingStoreFilled) TRY(fillWorkingStore(encoder));
  if (picture.has(Store::HighQuality)) TRY(fillStore(encoder, Store::HighQuality, m_cResidual));
  // Has to follow the high-quality store, which is built with the latest motion; afterwards the
  // records match the working store again.
  m_pcContext->records.copyMotionData(m_cWorkingRecords);
  if (picture.isKey())
    m_cCurrentKey.make(std::max(m_cCurrentKey.highest, 1), m_cResidual.getFormat())
        .copyAll(picture.get(Store::Working));
  return ResultCode::Ok;
}

ResultCode RefinedStores::reconstruct(const RQFGSEncoder& encoder, Store store, Picture& frame, Picture& residual) {
  const PictureContext& context = *m_pcContext;
  frame.copy(*m_pcPrediction);
  if (m_cAdaptive) TRY(encoder.addAdaptiveReference(*m_cAdaptive, frame));
  if (!context.picture.isKey()) {
    // Predicted anew, since the references depend on the store and the motion may have changed.
    // Intra macroblocks keep the prediction copied above.
    TRY(m_rcReconstructor.compensatePicture(context, m_rcReconstructor.buildRefLists(context, store),
                                            PictureReconstructor::Compensation::AsCoded, frame));
  }
  encoder.reconstructPicture(frame, residual);
  return ResultCode::Ok;
}

ResultCode RefinedStores::fillStore(const RQFGSEncoder& encoder, Store store, Picture& residual) {
  TRY(reconstruct(encoder, store, m_pcContext->picture.get(store), residual));
  m_rcReconstructor.deblockPicture(*m_pcContext, store, residual);
  return ResultCode::Ok;
}

const Picture* RefinedStores::blendKeyReference() {
  const double share = m_rcLayer.settings.layer.m_dEnhRefME;
  // With only level 0 there is no refinement to blend in. Otherwise the result lives in m_cBlend
  // and lasts until the next call.
  if (share <= 0 || m_cCurrentKey.highest == 0) return nullptr;
  m_cBlend.copyAll(m_rcLayer.keyReference);
  m_cBlend.blend(*m_cCurrentKey.find(kMaxFgsLayers), share);
  return &m_cBlend;
}

}  // namespace quarvel
