/*
 * Codes one picture of a layer, as a frame or field by field, from slice header to reconstruction.
 * encodePicture runs encodeStructure for each structure, which fills a PictureContext with header,
 * slices, references and inter-layer data and then branches: key pictures are decided, coded and
 * deblocked here, the others go through encodeNonKeyPicture. refinePicture follows in both cases
 * and starts from the bits counted and the prediction left in m_cPrediction. Records, residual and
 * key reference belong to the shared layer state, so the order of the steps matters, and open has
 * to come first.
 */
#include "encoder/layer/picture_coder.h"

#include <cmath>
#include <vector>

#include "encoder/layer/inter_layer_setup.h"
#include "encoder/layer/qp_cascade.h"
#include "encoder/layer/refinement_layer_coder.h"
#include "encoder/slice/base_layer_passes.h"

namespace quarvel {
namespace {

// Without a base layer the scale factors keep their defaults. With one they are the size ratio to
// it: a width of 352 over a base of 176 gives a scaleX of 2.
LossModel makeLossModel(const LayerSettings& settings) {
  LossModel model;
  model.layer = settings.index;
  for (const LayerConfig& layer : settings.config.getLayers()) model.lossPercent[layer.m_iLayerIndex] = layer.m_iPLR;
  if (settings.layer.hasBaseLayer()) {
    const VideoFormat& base = settings.config.getLayer(settings.layer.m_iBaseLayerId).m_cFormat;
    model.scaleX = static_cast<double>(settings.layer.m_cFormat.width) / base.width;
    model.scaleY = static_cast<double>(settings.layer.m_cFormat.height) / base.height;
  }
  return model;
}

// The interactive regions, or else one slice for each slice group that has macroblocks.
std::vector<SliceSpan> divideIntoSlices(const LayerConfig& layer, const SliceHeader& header) {
  std::vector<SliceSpan> slices;
  for (const IroiSlice& region : layer.m_cIroi.m_acSlices) slices.push_back({region.firstMb, region.lastMb});
  if (!slices.empty()) return slices;

  const SliceGroupMap map = header.getSliceGroupMap();
  for (int group = 0; group < map.getNumSliceGroups(); ++group) {
    // An empty group has no first or last macroblock to span, so it gets no slice.
    if (map.isSliceGroupEmpty(group)) continue;
    slices.push_back({map.getFirstMbInSliceGroup(group), map.getLastMbInSliceGroup(group)});
  }
  return slices;
}

// The layer's records are reused for the next picture, so motion that later B pictures may need is
// copied into the picture itself. The array is allocated on first use and then kept.
void keepMotion(LayerPicture& picture, const MacroblockDataArray& records) {
  if (!picture.colocated) {
    picture.colocated = std::make_unique<MacroblockDataArray>(picture.source.getFormat(), CoefficientStorage::Shared);
  }
  picture.colocated->copyMotionData(records);
}

}  // namespace

// The picture buffers at the end are sized through m_rcSettings, so that reference has to stay
// declared before them in the class.
PictureCoder::PictureCoder(LayerState& layer, const LayerDirectory& layers, const EncoderParameterSets& sets,
                           EncoderControlManager& tools)
    : m_rcLayer(layer),
      m_rcSettings(layer.settings),
      m_rcLayers(layers),
      m_rcTools(tools),
      m_rcRefinementSets(sets.getRefinementSets(layer.settings.index)),
      m_cSliceEncoder(tools),
      m_cHeaderBuilder(layer.settings, layer.group, sets.getLayer(layer.settings.index)),
      m_cUnitWriter(layer, tools),
      m_cReconstructor(layer, layers, tools),
      m_cLossModel(makeLossModel(layer.settings)),
      m_cInheritance(InheritanceLimits::derive(layer.settings.config, sets.getLevelIdcs(layer.settings.config),
                                               layer.settings.index)),
      m_cInheritedPartitions(InheritedPartitions::derive(
          layer.settings.config, sets.getLevelIdcs(layer.settings.config), layer.settings.index)),
      m_cPrediction(m_rcSettings.layer.m_cFormat),
      m_cSmoothedPrediction(m_rcSettings.layer.m_cFormat),
      m_cDecoded(m_rcSettings.layer.m_cFormat) {}

// Whether m_cRefinedStores holds a value is what the coding steps test later to learn if the layer
// has progressive refinement.
ResultCode PictureCoder::open() {
  if (m_rcSettings.layer.hasRefinement()) m_cRefinedStores.emplace(m_rcLayer, m_cReconstructor);
  TRY(m_rcLayer.rate.open(m_rcSettings.layer));
  return m_cMotionFile.open(m_rcSettings.layer.m_cMotionInfoFile, m_rcSettings.layer.m_eMotionInfoMode);
}

ResultCode PictureCoder::encodePicture(int position, PendingAccessUnits& accessUnits) {
  LayerPicture& picture = m_rcLayer.group[position];
  // The working store also serves as the distortion map of the macroblock decisions, so its block
  // map has to exist before any slice is coded.
  if (m_rcSettings.config.m_bLARDO) picture.get(Store::Working).allocateBlockMap();
  // Set before coding starts; the layers above reach this picture through it when they code the
  // same instant.
  m_rcLayer.current = &picture;
  m_rcLayer.records.resetSliceState();

  // Slice state is reset once per picture and not per field, as both fields of a frame share the
  // same records.
  for (const PicStructure structure : picture.getStructures()) TRY(encodeStructure(position, structure, accessUnits));
  picture.coded = true;

  // findColocatedPicture leads later B pictures to this copy; for other pictures colocated is left
  // as it was.
  if (picture.headers[0].isAvcSlice() && picture.headers[0].isReference()) keepMotion(picture, m_rcLayer.records);
  return ResultCode::Ok;
}

ResultCode PictureCoder::encodeStructure(int position, PicStructure structure, PendingAccessUnits& accessUnits) {
  LayerPicture& picture = m_rcLayer.group[position];
  PictureContext context{.picture = picture,
                         .position = position,
                         .structure = structure,
                         .header = picture.getHeader(structure),
                         .records = m_rcLayer.records,
                         .accessUnit = accessUnits.getOrCreate(picture.frameIndex, structure),
                         .references = selectReferences(m_rcSettings, m_rcLayer.group, position, structure)};
  // The header comes first because the slice division, the B test and the reference lists below
  // all read it.
  TRY(m_cHeaderBuilder.initSliceHeader(context.header, position, structure, context.references));
  context.header.discardable_flag = m_rcLayer.sip.isDiscardable(picture.frameIndex);
  context.slices = divideIntoSlices(m_rcSettings.layer, context.header);
  if (context.header.isB()) context.colocated = findColocatedPicture(context).colocated.get();
  // A key picture is predicted from the stored key reference alone, which keeps it independent of
  // the pictures between key pictures.
  const ReferenceLists lists = picture.isKey() ? PictureReconstructor::buildKeyRefList(context, m_rcLayer.keyReference)
                                               : m_cReconstructor.buildRefLists(context, Store::Working);
  TRY(setUpInterLayerPrediction(context, m_rcLayer, m_rcLayers, lists, m_cInheritance));
  // Has to follow the inter-layer setup, since it looks at context.base to decide whether the loss
  // model gets a base picture.
  initLossModel(context);

  TRY(picture.isKey() ? encodeKeyPicture(context, lists) : encodeNonKeyPicture(context));
  return refinePicture(context);
}

// The co-located picture is the first entry of list 1, so the selection for a B picture must have
// at least one entry there.
const LayerPicture& PictureCoder::findColocatedPicture(const PictureContext& context) const {
  return m_rcLayer.group[context.references[1].front().position];
}

// Explicit weights are taken over from the base slice if its picture parameter set enables
// weighted prediction; otherwise they are worked out from the source and the given lists. The
// lists therefore have to be the ones the caller is going to predict from.
void PictureCoder::initWeights(PictureContext& context, const ReferenceLists& lists) const {
  SliceHeader& header = context.header;
  const SliceHeader* base = context.baseHeader;
  if (base && base->getPps().weighted_pred_flag && header.hasExplicitWeights()) {
    header.weights = base->weights;
    header.base_pred_weight_table_flag = header.adaptive_prediction_flag;  // other slices cannot send it
  } else {
    SliceDataEncoder::initWeightedPrediction(header, context.picture.source, lists);
  }
}

// What all decisions of the picture have in common.
MacroblockRequest PictureCoder::makeRequest(const PictureContext& context) const {
  // The lambda is copied here, so a request has to be made after the QP step of its pass; one made
  // earlier would keep the old value.
  MacroblockRequest request;
  request.lambda = context.lambda;
  request.source = &context.picture.source;
  request.baseTexture = context.getBaseTexture();
  request.baseResidual = context.getBaseResidual();
  if (context.baseHeader) {
    request.baseFormat = context.baseHeader->getSps().getVideoFormat();
    request.baseConstrainedIntra = context.baseHeader->getPps().constrained_intra_pred_flag;
  }
  request.lowComplexity = m_rcSettings.index == 0 && m_rcSettings.layer.m_iLowComplexityMbMode != 0;
  request.inheritance = &m_cInheritance;
  request.inheritedLimits = m_cInheritedPartitions.of(context.picture.isKey());
  if (m_rcSettings.config.m_bLARDO) {
    request.lossModel = &m_cLossModel;
    request.distortionMap = &context.picture.get(Store::Working);
  }
  return request;
}

// Chooses the picture that stands in for a lost one. For a non-key picture it lies one reference
// distance back: position 6 with a distance of 2 uses position 4. A key picture uses the key
// reference, which storeKeyReference replaces only after the slices are written; at position 0
// there is none.
void PictureCoder::initLossModel(const PictureContext& context) {
  if (context.picture.isKey()) {
    m_cLossModel.concealment = context.position > 0 ? &m_rcLayer.keyReference : nullptr;
  } else {
    const int previous = context.position - m_rcLayer.group.getReferenceDistance(context.position);
    m_cLossModel.concealment = &m_rcLayer.group[previous].get(Store::Working);
  }
  m_cLossModel.base =
      context.base ? &m_rcLayers[m_rcSettings.layer.m_iBaseLayerId].current->get(Store::Working) : nullptr;
}

ResultCode PictureCoder::writeSlices(PictureContext& context, const ReferenceLists& lists,
                                     const PictureUnitWriter::SliceDataWriter& writeData) {
  TRY(m_cUnitWriter.writePicture(context, lists, writeData));
  // The same count goes to three places: the layer's totals under quality level 0, the counter
  // that the layer above takes from, and the per-frame record of the SIP data.
  m_rcLayer.statistics.addBits(context.picture.temporalLevel, 0, context.baseQualityBits);
  m_rcLayer.statistics.addBitsForLayerAbove(context.baseQualityBits);
  m_rcLayer.sip.addBits(context.picture.frameIndex, context.baseQualityBits);
  if (!context.header.hasBaseLayer()) return ResultCode::Ok;

  // A second pass over the slices, begun only when all of them have been written, so these changes
  // to the records cannot affect the units already produced.
  return context.forEachSlice(lists, [&](const SliceContext& slice) {
    if (slice.header.getBaseMotionUse()) inheritBaseTransformSize(slice);
    if (slice.header.avc_rewrite_flag) rewriteAvcMacroblocks(slice, m_rcTools.getTransformer());
    return ResultCode::Ok;
  });
}

ResultCode PictureCoder::encodeKeyPicture(PictureContext& context, const ReferenceLists& lists) {
  setKeyPictureQp(context, m_rcSettings.layer);
  initWeights(context, lists);

  MacroblockRequest request = makeRequest(context);
  request.reconstruction = &context.picture.get(Store::Working);
  request.residual = &m_rcLayer.residual;
  request.prediction = &m_cPrediction;
  ReferenceLists searchLists;
  // The motion search may use a blend of the key reference with refined data, but the slices are
  // still written with the plain lists. searchLists is local and the request only points to it,
  // which is fine as the slices are coded before this method returns.
  const Picture* blend = m_cRefinedStores && context.header.isP() ? m_cRefinedStores->blendKeyReference() : nullptr;
  if (blend) {
    searchLists = PictureReconstructor::buildKeyRefList(context, *blend);
    request.searchLists = &searchLists;
  }
  TRY(writeSlices(context, lists,
                  [&](const SliceContext& slice) { return m_cSliceEncoder.encodeKeySlice(slice, request); }));

  // Deblocking comes before storing, so the key reference receives the filtered samples.
  m_cReconstructor.deblockPicture(context, Store::Working, m_rcLayer.residual);
  storeKeyReference(context);
  return ResultCode::Ok;
}

// Keeps the key picture as it is before any refinement. A quality level keeps that of the lowest level instead.
void PictureCoder::storeKeyReference(const PictureContext& context) {
  const Picture& frame = context.picture.get(Store::Working);
  const bool useBaseKeyReference = m_rcSettings.refinesBase && m_rcSettings.usesBaseRepresentation;
  // Only the current structure is copied; after the first field, the other field of the key
  // reference still has its earlier content.
  m_rcLayer.keyReference.copyStructure(useBaseKeyReference ? m_rcLayers.getLowestBasePicture(m_rcSettings) : frame,
                                       context.structure);
  // POC and block map come from this layer's own picture even when the samples were taken from the
  // lowest quality level.
  m_rcLayer.keyReference.setPocFromSlice(context.header);
  m_rcLayer.keyReference.getBlockMap() = frame.getBlockMap();
  // A key picture has no separate closed-loop pass, so that store simply repeats the working one.
  if (context.picture.has(Store::ClosedLoop)) context.picture.get(Store::ClosedLoop).copyAll(frame);
}

ResultCode PictureCoder::refinePicture(const PictureContext& context) {
  const LayerConfig& layer = m_rcSettings.layer;
  const bool chargesLowerLayers = layer.m_eFgsRateFileMode != FgsRateFileMode::Off;
  // Pending bits are taken, and thereby zeroed, only if the rate file charges for them: 1200 own
  // bits and 300 pending ones make 1500. In the other mode they stay in the counter.
  const int64_t baseBits = context.baseQualityBits + (chargesLowerLayers ? m_rcLayer.statistics.takePendingBits() : 0);
  if (!m_cRefinedStores) return m_rcLayer.rate.writeLine(baseBits, {});

  RefinementSource source{context.picture.source, m_cPrediction, layer.m_iMaxDeltaQP,
                          m_cInheritedPartitions.of(context.picture.isKey())};
  // Without a budget from the rate control, the configured number of layers limits the
  // coefficients. It may be fractional: 1.5 layers over 99 macroblocks allow 148.5 *
  // kMbCoefficients, rounded.
  if (!m_rcLayer.rate.getBudget()) {
    const int coefficients = context.records.getMbCount() * kMbCoefficients;
    source.coefficientBudget = std::llround(layer.m_dNumFGSLayers * coefficients);
  }
  // The stores have to be started for this picture before the encoder below asks them for their
  // lists.
  TRY(m_cRefinedStores->startPicture(context, m_cPrediction));
  RQFGSEncoder encoder({context.header, context.records, m_cRefinedStores->getLists(), context.getBaseResidual()},
                       source, m_rcTools.getMacroblockEncoder());
  return RefinementLayerCoder(context, m_rcLayer, *m_cRefinedStores, encoder, m_rcTools.getNalUnitWriter())
      .encodeRefinementLayers(m_rcRefinementSets, baseBits);
}

}  // namespace quarvel
