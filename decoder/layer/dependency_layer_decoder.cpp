/*
 * Decodes the pictures of one dependency layer, one quality level after another, into the layer's
 * picture store. The lowest quality level opens the store's current picture and the highest one
 * closes it; in between come the slices, any refinement and the deblocking. Each level keeps a
 * LayerPicture with its records and samples, which slices that predict from it get through
 * findBase(). The reference lists in m_cLists are shared state: each decoded slice rebuilds them,
 * and the refinement works with those that the last slice left.
 */
#include "decoder/layer/dependency_layer_decoder.h"

#include <optional>

#include "common/base/report.h"
#include "decoder/layer/control_mng_h264_avc_decoder.h"
#include "decoder/layer/picture_refinement.h"
#include "decoder/layer/status_lines.h"
#include "decoder/store/layer_picture_buffer.h"

namespace quarvel {
namespace {

// Allocates on first use and keeps the frame for later pictures, so it holds old samples until
// they are overwritten.
Picture* provide(std::unique_ptr<Picture>& frame, const VideoFormat& format) {
  if (!frame) frame = std::make_unique<Picture>(format);
  return frame.get();
}

// With concealment off a picture is filtered. With FrameCopy it is not, and in the other modes
// only if it is no AVC picture.
bool isDeblocked(const CodedPicture& coded) {
  const ConcealmentMode mode = coded.getConcealment();
  return mode == ConcealmentMode::Off || (mode != ConcealmentMode::FrameCopy && !coded.getHeader().isAvcSlice());
}

DeblockingOptions getDeblockingOptions(const LayerPicture& picture) {
  const InterLayerData* base = picture.getInterLayerData();
  return {.interLayerRules = base && base->usesInterLayerDeblockingRules()};
}

// True for a redundant slice whose primary one has arrived, and for a slice that arrives twice.
bool isDecodedAlready(const SliceHeader& header, MacroblockDataArray& records) {
  // The record of the first macroblock decides for the whole slice.
  return records.revisitSlice(header).getRecord(header.first_mb_in_slice).m_iSliceIndex != MacroblockRecord::kNotCoded;
}

}  // namespace

// The format of the first slice holds for the decoder's lifetime: the store and the working
// pictures are built for it, so decodePicture() refuses any other. Layers above 0 keep motion
// records in their store only for TemporalDirect concealment.
DependencyLayerDecoder::DependencyLayerDecoder(const SliceHeader& first, ControlMngH264AVCDecoder& control,
                                               ConcealmentMode concealment)
    : m_cFormat(first.getSps().getVideoFormat()),
      m_rcControl(control),
      m_bKeepsMotion(first.dependency_id == 0 || concealment == ConcealmentMode::TemporalDirect),
      m_pcStore(first.dependency_id == 0 ? std::make_unique<DecodedPictureStore>(m_cFormat)
                                         : std::make_unique<LayerPictureBuffer>(m_cFormat)) {}

ResultCode DependencyLayerDecoder::decodePicture(CodedPicture& coded, const PictureNeeds& needs) {
  const SliceHeader& header = coded.getHeader();
  if (header.getSps().getVideoFormat() != m_cFormat) {
    return reportFailure(ResultCode::Failure, "layer %d changes its picture size or bit depth", header.dependency_id);
  }
  if (needs.opensLayerPicture) TRY(openLayerPicture(header));
  LayerPicture& picture = m_acPictures[header.quality_level];
  startPicture(picture, coded, needs);
  const SlicePictures pictures = choosePictures(picture, coded, needs);
  TRY(decodeSlices(picture, coded, pictures));

  // Samples in picture.texture are still unfiltered and need a filtered copy in the store. When
  // the target is the store's own frame, decodeSlices() has already deblocked it there.
  const bool hasFullTexture = needs.fullReconstruction && pictures.target == picture.texture.get();
  // Stored before refinePicture() runs, so the base representation does not contain the
  // refinement.
  if (hasFullTexture && needs.opensLayerPicture && header.use_base_prediction_flag) {
    storeFiltered(picture, coded, m_pcStore->getBaseRepresentation(header));
  }
  TRY(refinePicture(picture, coded, needs, m_cLists, *m_pcStore));
  m_rcControl.getSink().inspectPicture(header, *picture.records);
  // Set only once decoding has succeeded, so that findBase() passes over a picture that failed
  // halfway.
  picture.servesAsBase = needs.servesAsBase;
  if (!needs.closesLayerPicture) {
    // A level that does not close the layer picture is never decoded in place, so its texture
    // holds the samples to be filtered.
    if (needs.runsOwnLoop && header.isReference()) storeFiltered(picture, coded, m_pcStore->getLowerQuality(header));
    return ResultCode::Ok;
  }
  if (hasFullTexture) storeFiltered(picture, coded, *m_pcStore->getCurrent().frame);
  return m_pcStore->storePicture(header);
}

ResultCode DependencyLayerDecoder::openLayerPicture(const SliceHeader& header) {
  TRY(m_pcStore->initPicture(header));
  for (LayerPicture& picture : m_acPictures) {
    picture.servesAsBase = false;
    // The second field goes on with the records of the first, since one array serves the whole
    // frame. Dropping them here makes startPicture() acquire and reset an array for a new frame.
    if (!m_pcStore->isSecondField()) picture.records = nullptr;
  }
  return ResultCode::Ok;
}

void DependencyLayerDecoder::startPicture(LayerPicture& picture, const CodedPicture& coded, const PictureNeeds& needs) {
  const CoefficientStorage storage =
      needs.keepsCoefficients ? CoefficientStorage::PerMacroblock : CoefficientStorage::Shared;
  if (!picture.records) {
    picture.records = m_cRecordArrays.acquire(m_cFormat, storage);
    picture.records->resetSliceState();
  }
  picture.records->setCoefficientStorage(storage);
  // The store's entry shares the records, so the motion can still be found by
  // findColocatedRecords() after picture.records has been dropped.
  if (m_bKeepsMotion && needs.opensLayerPicture && coded.getHeader().isReference()) {
    m_pcStore->getCurrent().records = picture.records;
  }
}

// A picture that nobody needs unfiltered is reconstructed and deblocked in its frame of the store.
SlicePictures DependencyLayerDecoder::choosePictures(LayerPicture& picture, const CodedPicture& coded,
                                                     const PictureNeeds& needs) {
  const bool refined = !coded.refinements.empty();
  const bool isBaseRepresentation = needs.opensLayerPicture && coded.getHeader().use_base_prediction_flag;
  // A single quality level with no refinement, base representation or dependent picture goes
  // straight to the store's frame. If any of these applies, the target is the separate texture,
  // and decodePicture() makes the filtered copies later.
  const bool inPlace = needs.closesLayerPicture && !needs.servesAsBase && !refined && !isBaseRepresentation;
  return {.target = inPlace ? m_pcStore->getCurrent().frame.get() : provide(picture.texture, m_cFormat),
          .residual = needs.servesAsBase || refined ? provide(picture.residual, m_cFormat) : nullptr,
          .prediction = refined ? provide(picture.prediction, m_cFormat) : nullptr,
          .compensates = needs.fullReconstruction,
          .keepsCoefficients = needs.keepsCoefficients};
}

ResultCode DependencyLayerDecoder::decodeSlices(LayerPicture& picture, CodedPicture& coded, SlicePictures pictures) {
  MacroblockDataArray& records = *picture.records;
  std::optional<RowDeblocker> deblocker;
  for (CodedSlice& slice : coded.slices) {
    const SliceHeader& header = slice.header;
    const bool first = &slice == &coded.slices.front();
    // The first slice is exempt because prepareSlice() has to run for it: that call sets
    // picture.header and the reference order counts for the whole picture.
    if (!first && isDecodedAlready(header, records)) continue;

    if (slice.isConcealed()) printStatusLine(slice);
    TRY(prepareSlice(picture, slice, first));
    // Rows are deblocked during decoding only when the target is the store's frame; a separate
    // texture must stay unfiltered for storeFiltered(). The options depend on the picture's
    // inter-layer data, so this comes after prepareSlice().
    if (first && pictures.target != picture.texture.get() && isDeblocked(coded)) {
      deblocker.emplace(m_rcControl.getDeblockingFilter(), header, *pictures.target, records,
                        getDeblockingOptions(picture));
    }
    SliceAccess access = records.initSlice(header, &m_cLists, findColocatedRecords(header));
    pictures.base = picture.getInterLayerData();
    if (pictures.base) pictures.base->linkTo(access);
    TRY(SliceReconstructor(m_rcControl, access, pictures, deblocker ? &*deblocker : nullptr).reconstructSlice(slice));
    // No slice after a concealed one is decoded, so the picture must be complete by then to pass
    // the check below.
    if (slice.isConcealed()) break;
    printStatusLine(slice);
  }
  if (!records.isPictureOrFieldComplete(picture.header.getPicStructure())) {
    return reportFailure(ResultCode::Failure, "the picture lacks macroblocks");
  }
  if (deblocker) deblocker->finishPicture();
  return ResultCode::Ok;
}

// Finds the slice's base picture, its reference lists and its weights.
ResultCode DependencyLayerDecoder::prepareSlice(LayerPicture& picture, CodedSlice& slice, bool first) {
  SliceHeader& header = slice.header;
  const LayerPicture* base = nullptr;
  if (header.hasBaseLayer()) {
    const DependencyLayerDecoder* baseLayer = m_rcControl.getLayer(header.baseLayerId);
    base = baseLayer ? baseLayer->findBase(header) : nullptr;
    // It never came, or its layer waits for an IDR picture after a loss of its own: a reference that never came.
    if (!base) {
      return reportFailure(ResultCode::Unavailable, "the picture of base layer %d is missing", header.baseLayerId);
    }
    if (header.base_pred_weight_table_flag) header.weights = base->header.weights;
  }
  // The lists come first because prepareInterLayerData() passes them to the predictor. A concealed
  // slice without a base layer gets its lists in the ordinary way.
  TRY(base && slice.isConcealed() ? buildListsFromBase(header, *base) : m_pcStore->initSliceLists(header, m_cLists));
  TRY(prepareInterLayerData(picture, header, base, first));
  if (!first) return ResultCode::Ok;

  // Copied only now, as the steps above may change the slice type, the weights and the numbers of
  // references.
  picture.header = header;
  for (int list = 0; list < 2; ++list) {
    picture.referencePocs[list].clear();
    for (const Picture* reference : m_cLists.get(header.getPicStructure(), list).getEntries()) {
      // The order counts outlast m_cLists, which the next slice rebuilds. A concealed picture of
      // an upper layer looks up its own references by them in buildListsFromBase().
      if (reference) picture.referencePocs[list].push_back(reference->getPoc());
    }
  }
  return ResultCode::Ok;
}

ResultCode DependencyLayerDecoder::prepareInterLayerData(LayerPicture& picture, SliceHeader& header,
                                                         const LayerPicture* base, bool first) {
  // Later slices share the prepared prediction if it suits their header, and only the use of base
  // motion is brought up to date. Otherwise the predictor is prepared anew.
  if (!first && picture.predictor.isPreparedFor(header)) {
    picture.predictor.updateBaseMotionUse(header);
  } else {
    const BasePicture basePicture = base ? base->asBase() : BasePicture{};
    TRY(picture.predictor.prepare(header, base ? &basePicture : nullptr, m_cLists));
  }
  if (!base) return ResultCode::Ok;
  return m_rcControl.initEES(header, picture.predictor.getData(header.getPicStructure())->getResizeParameters());
}

// A concealed picture refers to the frames of this layer that have the order counts of its base's references.
ResultCode DependencyLayerDecoder::buildListsFromBase(SliceHeader& header, const LayerPicture& base) {
  const PicStructure structure = header.getPicStructure();
  // An intra base offers no references to follow, so the slice then keeps its own type.
  if (!base.header.isIntra()) header.slice_type = base.header.slice_type;
  m_cLists.reset();
  for (int list = 0; list < header.getNumLists(); ++list) {
    for (const int poc : base.referencePocs[list]) {
      const DecodedPictureEntry* entry = m_pcStore->findByPoc(poc);
      // A frame that this layer lacks leaves an empty entry, so later indices still match the
      // base's list. For order counts 8, 4 and 2 with no frame 4 here, index 2 still means 2.
      TRY(m_cLists.get(structure, list).append(entry ? &entry->getReference(header, structure) : nullptr));
    }
    header.num_ref_idx_active[list] = m_cLists.get(structure, list).getSize();
  }
  // Comes after both loops, since the field lists are made from the frame lists filled there.
  if (header.isMbaffFrame()) m_cLists.makeFieldPictureLists();
  return ResultCode::Ok;
}

// The best quality that has been decoded, up to the level that the slice names.
const LayerPicture* DependencyLayerDecoder::findBase(const SliceHeader& upper) const {
  // If the slice names level 2 and only levels 0 and 1 serve as base for the same picture, level 1
  // is returned.
  for (int quality = upper.baseQualityLevel; quality >= 0; --quality) {
    const LayerPicture& picture = m_acPictures[quality];
    if (picture.servesAsBase && picture.coincidesWith(upper)) return &picture;
  }
  return nullptr;
}

const MacroblockDataArray* DependencyLayerDecoder::findColocatedRecords(const SliceHeader& header) const {
  // Temporal direct prediction takes its colocated motion from the first picture of list 1. The
  // result is null if the store has no entry for that picture or startPicture() kept no records
  // with it.
  const DecodedPictureEntry* entry = m_pcStore->findEntryOf(m_cLists.get(header.getPicStructure(), 1).getEntry(0));
  return entry ? entry->records.get() : nullptr;
}

void DependencyLayerDecoder::storeFiltered(const LayerPicture& picture, const CodedPicture& coded,
                                           Picture& frame) const {
  // Only the lines of the current frame or field are copied, so the other field in `frame`
  // survives. The filter then works on the copy, and picture.texture stays unfiltered for later
  // prediction.
  frame.copyStructure(*picture.texture, picture.header.getPicStructure());
  if (!isDeblocked(coded)) return;
  m_rcControl.getDeblockingFilter().filterPicture(picture.header, frame, *picture.records,
                                                  getDeblockingOptions(picture));
}

}  // namespace quarvel
