/*
 * Sets up the prediction of a picture from the layer below and keeps it for the picture's later
 * slices. prepare() derives the geometry, binds the base pictures to a slot and upsamples the
 * macroblock records at once, while samples wait until InterLayerData is asked for them. A later
 * slice asks isPreparedFor() and, if that holds, calls only updateBaseMotionUse().
 */
#include "common/interlayer/inter_layer_predictor.h"

#include <tuple>

#include "common/base/report.h"
#include "common/interlayer/record_upsampler.h"

namespace quarvel {

ResultCode InterLayerPredictor::prepare(SliceHeader& slice, const BasePicture* base, const ReferenceLists& lists) {
  Slot& slot = m_acSlots[slice.getPicStructure() == PicStructure::BottomField];
  // Set again only at the very end, so after a missing base or a failure getData() returns null
  // and not the data of an earlier picture.
  slot.valid = false;
  const bool movingWindow = slice.getSps().extended_spatial_scalability == EssMode::PerPicture;
  if (movingWindow) {
    if (!m_pcCrops) m_pcCrops = std::make_unique<PictureCropTable>();
    m_pcCrops->storePictureCrop(slice);
  }
  // Stands for the early returns below; once the base has passed the checks, the second call
  // replaces it.
  slice.updateBaseMotionUse(nullptr, /*sameResolution=*/false);
  if (!base) return ResultCode::Ok;

  ResizeParameters resize;
  TRY(resize.derive(slice, *base->header));
  if (!slice.getToneMaps().covers(resize.m_cBase)) {
    return reportFailure(ResultCode::InvalidValue, "a tone map has fewer bits than the base layer");
  }
  slice.updateBaseMotionUse(base->header, !resize.isScaled());
  // Buffers are allocated again only when the layer's format changes; bind() then attaches the new
  // base.
  if (!slot.data || slot.data->m_cResize.m_cLayer != resize.m_cLayer) {
    slot.data = std::make_unique<InterLayerData>(resize.m_cLayer);
  }
  InterLayerData& data = *slot.data;
  data.bind(slice, *base, resize);

  RecordUpsampler upsampler(
      {slice, *base->header, *base->records, resize, lists, movingWindow ? m_pcCrops.get() : nullptr});
  upsampler.upsample(data.m_cRecords, slice.field_pic_flag);
  if (slice.isMbaffFrame()) upsampler.upsample(*data.m_pcFieldRecords, /*field=*/true);
  slot.valid = true;
  return ResultCode::Ok;
}

bool InterLayerPredictor::isPreparedFor(const SliceHeader& slice) const {
  const InterLayerData* data = getData(slice.getPicStructure());
  if (!data || !slice.hasBaseLayer()) return false;
  const SliceHeader& known = data->m_cSlice;
  const auto decisive = [](const SliceHeader& s) {
    return std::tuple(s.baseLayerId, s.baseQualityLevel, s.field_pic_flag, s.getPoc(), s.isIntra(), s.avc_rewrite_flag,
                      s.intra_bl_only_flag, s.constrained_intra_upsampling_flag, s.getToneMaps());
  };
  // With a window for each picture, the vectors also depend on the slice's lists.
  const bool sameLists = slice.getSps().extended_spatial_scalability != EssMode::PerPicture ||
                         (slice.reordering == known.reordering && slice.num_ref_idx_active == known.num_ref_idx_active);
  // Derived anew from the kept base header, which must therefore still exist when a later slice is
  // compared.
  ResizeParameters resize;
  return decisive(slice) == decisive(known) && sameLists &&
         resize.derive(slice, *data->m_cBase.header) == ResultCode::Ok && resize == data->m_cResize;
}

void InterLayerPredictor::updateBaseMotionUse(SliceHeader& slice) const {
  const InterLayerData* data = getData(slice.getPicStructure());
  slice.updateBaseMotionUse(data ? data->m_cBase.header : nullptr, data && !data->m_cResize.isScaled());
}

}  // namespace quarvel
