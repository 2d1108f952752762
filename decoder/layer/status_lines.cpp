/*
 * Formats the decoder's progress lines for standard output and the text that counts something by
 * layer. The printing functions only read the headers they are given and keep no state.
 */
#include "decoder/layer/status_lines.h"

#include <cstdio>

namespace quarvel {

void printStatusLine(const CodedSlice& slice) {
  // In the order of structureIndex: top field, bottom field, frame.
  constexpr const char* kStructureNames[] = {"TopFd", "BotFd", "Frame"};
  const SliceHeader& header = slice.header;
  // A concealed slice is shown as a frame, whatever its header says.
  const PicStructure structure = slice.isConcealed() ? PicStructure::Frame : header.getPicStructure();
  const char type = header.isP() ? 'P' : header.isB() ? 'B' : 'I';
  std::printf("  %s %4d ( ", kStructureNames[structureIndex(structure)], header.getPoc());
  if (header.isAvcSlice()) {
    // The AVC line has fixed layer fields. A concealed P slice with QP 30 ends in "AVC-P, BId-1,
    // AP 0, QP 30, V )", a decoded one in "AVC-P, BId 1, AP 0, QP 30 )".
    std::printf("LId 0, TL X, QL 0, AVC-%c, BId%2d, AP 0, QP%3d%s )\n", type, slice.isConcealed() ? -1 : 1,
                header.getSliceQp(), slice.isConcealed() ? ", V" : "");
  } else {
    std::printf("LId%2d, TL%2d, QL%2d, SVC-%c, BId%2d, AP%2d, QP%3d %s)\n", header.dependency_id, header.temporal_level,
                header.quality_level, type, header.baseLayerId, header.adaptive_prediction_flag, header.getSliceQp(),
                slice.isConcealed() ? " V" : "");
  }
}

void printRefinementStatusLine(const SliceHeader& header, bool avcBase) {
  std::printf("  %s %4d ( LId%2d, TL%2d, QL%2d, PrRef,        MR %d, QP%3d, %s )\n", avcBase ? "FGS  " : "Frame",
              header.getPoc(), header.dependency_id, header.temporal_level, header.quality_level,
              header.motion_refinement_flag, header.getSliceQp(), avcBase ? "FRAME" : "Frame ");
}

void printCropWindow(const ResizeParameters& resize) {
  const CropWindow& window = resize.m_cWindow;
  if (resize.m_eExtendedSpatialScalability == EssMode::PerSequence) {
    std::printf("Extended Spatial Scalability - crop win: origin=(%3d,%3d) - size=(%3d,%3d)\n\n", window.x, window.y,
                window.width, window.height);
  } else if (resize.m_eExtendedSpatialScalability == EssMode::PerPicture) {
    // No numbers here, since the window can differ from picture to picture.
    std::printf("Extended Spatial Scalability - crop win by picture\n\n");
  }
}

std::string listByLayer(const std::array<int, kMaxLayers>& counts) {
  std::string text;
  for (int layer = 0; layer < kMaxLayers; ++layer) {
    if (counts[layer] == 0) continue;
    // The separator depends on the text so far, not on the layer number, so skipped layers leave
    // no stray comma: counts 1, 0, 2 give "1 of layer 0, 2 of layer 2".
    text += (text.empty() ? "" : ", ") + std::to_string(counts[layer]) + " of layer " + std::to_string(layer);
  }
  return text;
}

}  // namespace quarvel
