/*
 * Builds the slice header of a picture that never arrived from its place in the group and a slice
 * of the same layer. That place decides between a P picture and a B picture. P pictures also get
 * reordering and marking commands, which rely on full groups holding a fixed number of references.
 */
#include "decoder/access_unit/lost_picture.h"

#include "common/base/report.h"

namespace quarvel {
namespace {

constexpr int kMaxLog2GroupSize = 7;

// Unmarks the references of the previous group, and the key picture in front of them.
void setConcealmentMarking(int groupIndex, int referencesInGroup, SliceHeader& header) {
  // Values are one less than the frame_num distance. A group of 8 has 4 references, so 2, 1, 0
  // reach the three coded since the previous key picture.
  for (int difference = referencesInGroup - 2; difference >= 0; --difference) {
    header.marking.add(MarkingOperation::UnmarkShortTerm, difference);
  }
  // The first group has only its key picture in front of it.
  header.marking.add(MarkingOperation::UnmarkShortTerm, groupIndex > 2 ? 2 * referencesInGroup - 1 : referencesInGroup);
}

// A key picture predicts from the previous one.
void setKeyPictureCommands(const LostPicture& lost, SliceHeader& header) {
  const int groupIndex = lost.poc >> lost.log2TopGroupSize;
  const int referencesInGroup = std::max((1 << lost.log2GroupSize) / 2, 1);
  header.marking.adaptive_ref_pic_marking_mode_flag = groupIndex > 0;
  // In group 1 the flag goes out without commands, so the sliding window unmarks nothing.
  if (groupIndex < 2) return;
  header.reordering[0].add(ReorderingOperation::Subtract, referencesInGroup - 1);
  setConcealmentMarking(groupIndex, referencesInGroup, header);
}

}  // namespace

ResultCode createVirtualSliceHeader(const LostPicture& lost, const SliceHeader& sibling, SliceHeader& header) {
  // This order keeps the shift counts below from going negative.
  if (lost.temporalLevel > lost.log2GroupSize || lost.log2GroupSize > lost.log2TopGroupSize ||
      lost.log2TopGroupSize > kMaxLog2GroupSize) {
    return reportFailure(ResultCode::InvalidValue, "a lost picture does not fit its group of pictures");
  }
  header = SliceHeader(sibling.getSharedSps(), sibling.getSharedPps());
  header.nal_unit_type = lost.layer == 0 ? NalUnitType::Slice : NalUnitType::ScalableSlice;
  header.dependency_id = lost.layer;
  header.temporal_level = lost.temporalLevel;
  header.frame_num = lost.frameNum & (header.getSps().getMaxFrameNum() - 1);
  header.pic_order_cnt_lsb = lost.poc & (header.getSps().getMaxPocLsb() - 1);
  header.adaptive_prediction_flag = true;
  header.base_chroma_phase_x_plus1 = sibling.base_chroma_phase_x_plus1;
  header.base_chroma_phase_y_plus1 = sibling.base_chroma_phase_y_plus1;
  header.scaledBaseOffsets = sibling.scaledBaseOffsets;

  // Rescales the order count to the layer's own steps: with sizes 16 and 8, order count 20 gives 4
  // >> 1 = 2. At temporal level 2 the references lie 2 steps away, and 2 + 2 fits within 8, so the
  // picture is B.
  const int position = (lost.poc & ((1 << lost.log2TopGroupSize) - 1)) >> (lost.log2TopGroupSize - lost.log2GroupSize);
  const int distanceToReferences = 1 << (lost.log2GroupSize - lost.temporalLevel);
  if (position == 0 || position + distanceToReferences > 1 << lost.log2GroupSize) {
    header.slice_type = SliceType::P;
    header.nal_ref_idc = kHighestNalRefIdc;
    header.num_ref_idx_active = {1, 0};
    setKeyPictureCommands(lost, header);
  } else {
    header.slice_type = SliceType::B;
    // Odd positions belong to the layer's top level, which nothing references.
    header.nal_ref_idc = position % 2 == 0 ? 1 : 0;
    header.num_ref_idx_active = {1, 1};
  }
  return ResultCode::Ok;
}

}  // namespace quarvel
