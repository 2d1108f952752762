/*
 * Fills a fresh slice header for each picture or field, from the layer's settings, the picture's
 * place in its group and the references chosen for it. The counters for frame_num, idr_pic_id and
 * tl0_pic_idx live on between calls, as do the numbers of the last key frames, so calls must come
 * in coding order, with a top field before its bottom field. From these numbers it derives the
 * commands that reorder the reference lists and free old references.
 */
#include "encoder/layer/slice_header_builder.h"

#include <algorithm>

namespace quarvel {
namespace {

constexpr int kTl0PicIdxModulus = 256;

NalUnitType nalUnitTypeOf(bool avcLayer, bool idr) {
  if (avcLayer) return idr ? NalUnitType::IdrSlice : NalUnitType::Slice;
  return idr ? NalUnitType::ScalableIdrSlice : NalUnitType::ScalableSlice;
}

void setActiveReferences(SliceHeader& header, const ReferenceSelection& references) {
  header.slice_type = !references[1].empty() ? SliceType::B : !references[0].empty() ? SliceType::P : SliceType::I;
  for (int list = 0; list < 2; ++list) header.num_ref_idx_active[list] = static_cast<int>(references[list].size());
}

// Clause 8.2.4.1, without the wrap of frame_num: the commands count modulo the largest number anyway.
int picNumOf(int frameNum, PicStructure reference, PicStructure current) {
  // For a current field and a frame_num of 5, the field of the same parity gets 11 and the other
  // one 10.
  return isField(current) ? 2 * frameNum + (reference == current) : frameNum;
}

// Each command holds the distance from the previous number, less one, starting from the current
// picture. From 7, the numbers 6, 4, 5 become subtract 0, subtract 1, add 0. Neighbouring numbers
// must differ, or the value would be -1.
ReorderingCommands makeReorderingCommands(const std::vector<int>& picNums, int currentPicNum) {
  ReorderingCommands reordering;
  int predictor = currentPicNum;
  for (const int picNum : picNums) {
    reordering.add(picNum > predictor ? ReorderingOperation::Add : ReorderingOperation::Subtract,
                   std::abs(picNum - predictor) - 1);
    predictor = picNum;
  }
  return reordering;
}

// True when the commands only count the frames down from the current one, as the initial list does.
bool changesNothing(const ReorderingCommands& reordering) {
  return std::ranges::all_of(reordering.commands, [](const ReorderingCommand& command) {
    return command == ReorderingCommand{ReorderingOperation::Subtract, 0};
  });
}

int distanceTo(const SliceHeader& header, int earlierFrameNum) {
  // The mask undoes the wrap, as the largest count is a power of two: with 16 numbers, from 14 to
  // 2 is (2 - 14) & 15 = 4.
  return (header.frame_num - earlierFrameNum) & (header.getSps().getMaxFrameNum() - 1);
}

// The values are picture number differences less one. A frame one back needs the single value 0,
// while its two fields need 1 for the same parity and 2 for the other.
void addUnusedMarking(MarkingCommands& marking, const SliceHeader& header, int distance) {
  if (header.field_pic_flag) {
    marking.add(MarkingOperation::UnmarkShortTerm, 2 * distance - 1);
    marking.add(MarkingOperation::UnmarkShortTerm, 2 * distance);
  } else {
    marking.add(MarkingOperation::UnmarkShortTerm, distance - 1);
  }
}

}  // namespace

// The order of the steps matters: the numbers depend on the unit type and the field structure, and
// the commands need the slice type, the list sizes and frame_num.
ResultCode SliceHeaderBuilder::initSliceHeader(SliceHeader& header, int position, PicStructure structure,
                                               const ReferenceSelection& references) {
  const LayerPicture& picture = m_rcGroup[position];
  header = SliceHeader(m_cSets.sps, picture.isKey() ? m_cSets.keyPps : m_cSets.nonKeyPps);
  header.setPicStructure(structure);
  setNalUnitHeader(header, picture);
  setCodingTools(header);
  setNumbers(header, picture);
  setActiveReferences(header, references);
  setRefPicCommands(header, position, references);
  return header.initSliceGroupMap();
}

void SliceHeaderBuilder::setNalUnitHeader(SliceHeader& header, const LayerPicture& picture) const {
  const int levelsAbove = m_rcSettings.getHighestCodedLevel() - picture.temporalLevel;
  // The highest coded level gets 0 and is not used for reference. With a highest level of 3, level
  // 2 gets 1, and lower levels get more, but stay below a key picture.
  header.nal_ref_idc = picture.isKey() ? kHighestNalRefIdc : std::min(levelsAbove, kHighestNalRefIdc - 1);
  // Only the first field of an IDR picture is sent as an IDR unit.
  header.nal_unit_type = nalUnitTypeOf(m_rcSettings.index == 0, picture.idr && !header.bottom_field_flag);
  header.temporal_level = picture.temporalLevel;
  header.dependency_id = m_rcSettings.layer.m_iDependencyId;
  header.quality_level = m_rcSettings.layer.m_iQualityLevel;
  header.use_base_prediction_flag = picture.isKey() && m_rcSettings.usesBaseRepresentation;
  header.store_base_rep_flag = header.use_base_prediction_flag;
  header.tl0_pic_idx_present_flag = m_rcSettings.config.m_bTLPicIdxEnable;
}

void SliceHeaderBuilder::setCodingTools(SliceHeader& header) const {
  const LoopFilterParams& filter = m_rcSettings.config.m_cLoopFilterParams;
  header.deblocking = {filter.m_iLoopFilterDisable, 2 * filter.m_iLoopFilterAlphaC0Offset,
                       2 * filter.m_iLoopFilterBetaOffset};
  // AVC knows only the values 0 to 2 here, fewer than the scalable extension.
  if (header.isAvcSlice()) header.deblocking.disable_deblocking_filter_idc = header.deblocking.getAvcIdc();
  header.use_smoothed_ref_flag = m_rcSettings.layer.m_bUseSmoothedRef;
  header.constrained_intra_upsampling_flag = m_rcSettings.config.m_bConstrainedIntraUpsampling;
  header.slice_group_change_cycle = 1;
}

void SliceHeaderBuilder::setNumbers(SliceHeader& header, const LayerPicture& picture) {
  // An IDR picture of an upper layer alone restarts nothing: the layers of an access unit share their order counts.
  header.setIdrPicture(header.isIdrNalUnit() && m_rcSettings.config.getLayer(0).isIdrFrame(picture.frameIndex));
  m_cPocState.assignPoc(header, picture.frameIndex * m_rcSettings.pocsPerFrame);

  if (header.isIdrPicture()) m_iFrameNum = 0;
  header.frame_num = m_iFrameNum;
  // The number moves on only after a complete reference frame, so both fields share it. After a
  // reference frame with 4, a non-reference frame gets 5, and so does the frame after it.
  if (header.isReference() && header.getPicStructure() != PicStructure::TopField) {
    m_iFrameNum = (m_iFrameNum + 1) % header.getSps().getMaxFrameNum();
  }

  // Clause 7.4.3: two IDR pictures in a row must differ in this.
  header.idr_pic_id = header.isIdrNalUnit() && m_iLastIdrPicId == 0 ? 1 : 0;
  m_iLastIdrPicId = header.isIdrNalUnit() ? std::optional(header.idr_pic_id) : std::nullopt;

  // The other pictures of a group name the key picture that it starts from, though its own is coded before them.
  if (picture.isKey() && !header.bottom_field_flag) {
    // The old value must be saved first: if the last key picture had 7, the new one gets 8 and the
    // rest of its full group carries 7.
    m_iGroupTl0PicIdx = m_iTl0PicIdx;
    m_iTl0PicIdx = picture.idr ? 0 : (m_iTl0PicIdx + 1) % kTl0PicIdxModulus;
  }
  header.tl0_pic_idx = picture.isKey() || !m_rcGroup.isFull() ? m_iTl0PicIdx : m_iGroupTl0PicIdx;
}

void SliceHeaderBuilder::setRefPicCommands(SliceHeader& header, int position, const ReferenceSelection& references) {
  const LayerPicture& picture = m_rcGroup[position];
  if (!picture.idr) setReordering(header, position, references);
  if (picture.isKey() && !header.bottom_field_flag) setKeyFrameMarking(header, picture);
}

void SliceHeaderBuilder::setReordering(SliceHeader& header, int position, const ReferenceSelection& references) const {
  const PicStructure structure = header.getPicStructure();
  for (int list = 0; list < header.getNumLists(); ++list) {
    if (!needsReordering(header, list)) continue;
    std::vector<int> picNums;
    for (const Reference& reference : references[list]) {
      // A second field can refer to the first field of its own frame, whose frame_num is already
      // in the header being built.
      const SliceHeader& referred = reference.position == position ? header : m_rcGroup[reference.position].headers[0];
      picNums.push_back(picNumOf(referred.frame_num, reference.structure, structure));
    }
    ReorderingCommands commands = makeReorderingCommands(picNums, picNumOf(header.frame_num, structure, structure));
    // For frames, commands that would only repeat the initial order are left out unless they are
    // forced. Fields keep theirs.
    if (isField(structure) || m_rcSettings.layer.m_bForceReOrdering || !changesNothing(commands)) {
      header.reordering[list] = std::move(commands);
    }
  }
}

// The initial list 1 of a B slice is right, and so is the first entry of its list 0.
bool SliceHeaderBuilder::needsReordering(const SliceHeader& header, int list) const {
  if (header.isP()) return true;
  if (!header.field_pic_flag) {
    return m_rcSettings.layer.m_bForceReOrdering || (list == 0 && header.getNumRefIdxActive(0) > 1);
  }
  // Before an IDR picture the initial lists of a field can be equal, and list 1 then starts with the other parity.
  return m_rcGroup[0].unavailable || (list == 0 && header.isReference());
}

// A key frame, or its top field, frees every reference but the key frame before it.
void SliceHeaderBuilder::setKeyFrameMarking(SliceHeader& header, const LayerPicture& picture) {
  if (!picture.idr) {
    const int keyDistance = distanceTo(header, m_iKeyFrameNum);
    header.marking.adaptive_ref_pic_marking_mode_flag = header.field_pic_flag;
    // With the last key frame at 3 and this one at 8, the distances 4 to 1 free the frames 4 to 7
    // and leave 3 in place.
    for (int distance = keyDistance - 1; distance > 0; --distance) addUnusedMarking(header.marking, header, distance);
    if (m_iOlderKeyFrameNum) addUnusedMarking(header.marking, header, distanceTo(header, *m_iOlderKeyFrameNum));

    if (header.isAvcSlice() && header.use_base_prediction_flag && m_rcSettings.config.m_bMMCOBaseEnable) {
      addUnusedMarking(header.baseMarking, header, keyDistance);
    }
  }
  // The key frame numbers move on only now, since the distances above need the old ones. An IDR
  // picture leaves no older key frame to free.
  m_iOlderKeyFrameNum = picture.idr ? std::nullopt : std::optional(m_iKeyFrameNum);
  m_iKeyFrameNum = header.frame_num;
}

}  // namespace quarvel
