/*
 * Works out how a picture of a layer relates to its base picture: where the base lies in the
 * layer's frame, how it is scaled and which rows are resampled. derive() copies sizes, window and
 * chroma phases out of the two slice headers first, then classifies the result and checks the
 * window last. Windows come from getCropWindow() both there and in PictureCropTable, which files
 * them by POC so that a later picture can look them up.
 */
#include "common/interlayer/resize_parameters.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace quarvel {
namespace {

SpatialScalability classify(const ResizeParameters& parameters) {
  const CropWindow& window = parameters.m_cWindow;
  const bool onMbSteps = window.x % kMbSize == 0 && window.y % kMbSize == 0;
  const auto hasRatio = [&](int ratio) {
    return window.width == ratio * parameters.m_cBase.width && window.height == ratio * parameters.m_cBase.height;
  };
  // A window set per picture is Extended whatever its ratio. Otherwise a 352x288 base in a 704x576
  // window is Dyadic at x = 16 but Extended at x = 8, which is off the macroblock steps.
  if (!onMbSteps || parameters.m_eExtendedSpatialScalability == EssMode::PerPicture) {
    return SpatialScalability::Extended;
  }
  if (hasRatio(1)) return SpatialScalability::SameSize;
  return hasRatio(2) ? SpatialScalability::Dyadic : SpatialScalability::Extended;
}

ResampleMode deriveResampleMode(const SliceHeader& slice, const SliceHeader& base) {
  const auto fromField = [](bool bottom) { return bottom ? ResampleMode::BottomField : ResampleMode::TopField; };
  const bool interlaced = !slice.getSps().frame_mbs_only_flag;
  if (base.getSps().frame_mbs_only_flag) {
    if (!interlaced) return ResampleMode::Frame;
    const bool bottom = slice.field_pic_flag ? slice.bottom_field_flag : slice.base_frame_from_bot_field_coincided_flag;
    return bottom ? ResampleMode::FrameToBottomField : ResampleMode::FrameToTopField;
  }
  if (base.field_pic_flag) return fromField(base.bottom_field_flag);
  // From here the base is a frame picture of an interlaced sequence. A progressive layer is built
  // from one of its two fields, and BothFields remains for a frame slice of an interlaced layer.
  if (!interlaced) return fromField(slice.base_bot_field_coincided_flag);
  return slice.field_pic_flag ? fromField(slice.bottom_field_flag) : ResampleMode::BothFields;
}

}  // namespace

// Offsets count pairs of luma samples inwards from each edge, so negative ones let the window
// overhang. In a layer 1280 wide, left and right offsets of 40 give x = 80 and width 1120.
CropWindow CropWindow::fromOffsets(const ScaledBaseOffsets& offsets, const VideoFormat& layer) {
  return {2 * offsets.left, 2 * offsets.top, layer.width - 2 * (offsets.left + offsets.right),
          layer.height - 2 * (offsets.top + offsets.bottom)};
}

ScaledBaseOffsets CropWindow::toOffsets(const VideoFormat& layer) const {
  return {x / 2, y / 2, (layer.width - x - width) / 2, (layer.height - y - height) / 2};
}

CropWindow getCropWindow(const SliceHeader& slice) {
  const SeqParameterSet& sps = slice.getSps();
  ScaledBaseOffsets offsets;
  if (sps.extended_spatial_scalability == EssMode::PerSequence) offsets = sps.scaledBaseOffsets;
  if (sps.extended_spatial_scalability == EssMode::PerPicture) offsets = slice.scaledBaseOffsets;
  return CropWindow::fromOffsets(offsets, sps.getVideoFormat());
}

const char* findCropWindowFault(const CropWindow& window, const VideoFormat& base, const VideoFormat& layer,
                                bool inFieldUnits) {
  const auto isSendable = [](int64_t offset) { return std::abs(offset) <= 2 * ScaledBaseOffsets::kLimit; };
  // Four frame rows are two rows of each field, so y = 2 passes for a frame but not in field
  // units.
  const int verticalStep = inFieldUnits ? 4 : 2;
  if (window.x % 2 != 0 || window.y % verticalStep != 0) return "Cropping Window must be even aligned";
  if (window.width < base.width || window.height < base.height) return "Cropping Window must be bigger than base layer";
  if (window.width % 2 != 0 || window.height % verticalStep != 0) return "Cropping Window must be even aligned";
  if (layer.width < base.width || layer.height < base.height) return "Base layer must not be bigger than the layer";
  // The second and fourth tests take the distance between the far edges, which is twice the right
  // or bottom offset with its sign turned. Widening to 64 bits before the sum keeps large values
  // from overflowing.
  if (!isSendable(window.x) || !isSendable(int64_t{window.x} + window.width - layer.width) || !isSendable(window.y) ||
      !isSendable(int64_t{window.y} + window.height - layer.height)) {
    return "Cropping Window is too far from the picture";
  }
  return nullptr;
}

ResultCode ResizeParameters::derive(const SliceHeader& slice, const SliceHeader& base) {
  const SeqParameterSet& sps = slice.getSps();
  m_eExtendedSpatialScalability = sps.extended_spatial_scalability;
  m_cBase = base.getSps().getVideoFormat();
  m_cLayer = sps.getVideoFormat();
  m_cWindow = getCropWindow(slice);
  m_cChromaPhase = {sps.chroma_phase_x_plus1 - 1, sps.chroma_phase_y_plus1 - 1};
  m_cBaseChromaPhase = m_eExtendedSpatialScalability == EssMode::None
                           ? m_cChromaPhase
                           : ChromaPhase{slice.base_chroma_phase_x_plus1 - 1, slice.base_chroma_phase_y_plus1 - 1};
  m_eSpatialScalabilityType = classify(*this);
  m_eResampleMode = deriveResampleMode(slice, base);
  return findCropWindowFault(m_cWindow, m_cBase, m_cLayer, /*inFieldUnits=*/false) ? ResultCode::Failure
                                                                                   : ResultCode::Ok;
}

void ResizeParameters::print() const {
  constexpr int kIntraUpsamplingType = 2;
  const std::pair<const char*, int> fields[] = {
      {"m_iExtendedSpatialScalability", static_cast<int>(m_eExtendedSpatialScalability)},
      {"m_iSpatialScalabilityType", static_cast<int>(m_eSpatialScalabilityType)},
      {"m_bCrop", m_eExtendedSpatialScalability != EssMode::None},
      {"m_iInWidth", m_cBase.width},
      {"m_iInHeight", m_cBase.height},
      {"m_iGlobWidth", m_cLayer.width},
      {"m_iGlobHeight", m_cLayer.height},
      {"m_iChromaPhaseX", m_cChromaPhase.x},
      {"m_iChromaPhaseY", m_cChromaPhase.y},
      {"m_iPosX", m_cWindow.x},
      {"m_iPosY", m_cWindow.y},
      {"m_iOutWidth", m_cWindow.width},
      {"m_iOutHeight", m_cWindow.height},
      {"m_iBaseChromaPhaseX", m_cBaseChromaPhase.x},
      {"m_iBaseChromaPhaseY", m_cBaseChromaPhase.y},
      {"m_iIntraUpsamplingType", kIntraUpsamplingType}};
  for (const auto& [name, value] : fields) std::printf("%-29s = %d\n", name, value);
}

void PictureCropTable::storePictureCrop(const SliceHeader& slice) {
  for (const PicStructure field : {PicStructure::TopField, PicStructure::BottomField}) {
    // A frame is filed under the POCs of both fields, a single field under its own.
    if (slice.getPicStructure() == oppositeField(field)) continue;
    const int poc = slice.getPoc(field);
    // The cast keeps the index in range for negative POCs: -1 lands in slot 1023.
    m_acEntries[static_cast<unsigned>(poc) % kEntries] = {poc, getCropWindow(slice)};
  }
}

std::optional<CropWindow> PictureCropTable::selectPictureCrop(int poc) const {
  const Entry& entry = m_acEntries[static_cast<unsigned>(poc) % kEntries];
  // POCs 5 and 1029 share slot 5, and the one stored later overwrites the other. Comparing the
  // stored POC turns a stale or empty slot into no result.
  return entry.poc == poc ? std::optional(entry.window) : std::nullopt;
}

}  // namespace quarvel
