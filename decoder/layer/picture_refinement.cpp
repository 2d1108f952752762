/*
 * Raises a base-quality frame to its refined quality in place. The refinement units are grouped
 * into slices, and one decoder takes in each slice it accepts. The samples are rebuilt once, after
 * the last slice: first a prediction in the texture, then the residual on top. Until then the
 * texture is untouched, so a picture with no accepted slice keeps its base quality.
 */
#include "decoder/layer/picture_refinement.h"

#include "common/picture/mb_samples.h"
#include "decoder/layer/status_lines.h"
#include "decoder/refinement/fgs_slice_decoder.h"

namespace quarvel {
namespace {

// The lists of a key picture hold base representations; their entries also have the refined frames.
ResultCode addAdaptiveReference(const FgsSliceDecoder& decoder, AdaptiveReference reference,
                                const ReferenceLists& lists, const DecodedPictureStore& store, Picture& prediction) {
  for (const Picture* base : lists.get(PicStructure::Frame, 0).getEntries()) {
    const DecodedPictureEntry* entry = store.findEntryOf(base);
    TRY(reference.appendReference(entry ? entry->frame.get() : nullptr, base));
  }
  return decoder.addAdaptiveReference(reference, prediction);
}

}  // namespace

ResultCode refinePicture(LayerPicture& picture, const CodedPicture& coded, const PictureNeeds& needs,
                         const ReferenceLists& lists, const DecodedPictureStore& store) {
  const SliceHeader& header = picture.header;
  // Refinement is defined for frames of frame macroblocks only.
  if (coded.refinements.empty() || header.field_pic_flag || header.isMbaffFrame()) return ResultCode::Ok;

  // An intra picture and one without inter-layer data both give the decoder a null base residual.
  InterLayerData* base = header.isIntra() ? nullptr : picture.getInterLayerData();
  FgsSliceDecoder decoder({header, *picture.records, lists, base ? &base->getResidual() : nullptr},
                          needs.highestRefinementLevel);
  const SliceHeader* refinement = nullptr;
  for (const SliceFragments fragments : groupFragments(coded.refinements)) {
    // Asked right before each decode, because a slice that ends early lowers the level that later
    // ones may have.
    if (!decoder.accepts(fragments.front().header)) continue;
    printRefinementStatusLine(fragments.front().header, header.isAvcSlice());
    decoder.decodeSlice(fragments);
    // Each slice brings the weights of the adaptive reference, whatever its data holds.
    refinement = &fragments.front().header;
  }
  if (!refinement) return ResultCode::Ok;

  Picture& frame = *picture.texture;
  // The base prediction replaces the base reconstruction here. It stays as it is for intra
  // pictures and where full reconstruction is not needed.
  frame.copy(*picture.prediction);
  if (needs.fullReconstruction && !header.isIntra()) {
    TRY(header.use_base_prediction_flag ? addAdaptiveReference(decoder, {header, *refinement}, lists, store, frame)
                                        : decoder.compensateRefinedMotion(frame));
  }
  decoder.reconstructPicture(frame, *picture.residual);
  // The masks must follow the reconstruction, so that they describe the refined residual and not
  // that of the base quality.
  picture.records->forEachMb(PicStructure::Frame, [&](MacroblockRecord& record, const MbLocation& at) {
    record.m_uiResidualBlockMask = static_cast<uint16_t>(getNonZeroLumaBlocks(picture.residual->getMb(at)[kLuma]));
  });
  return ResultCode::Ok;
}

}  // namespace quarvel
