/*
 * Reads and writes picture parameter sets with one walk for both directions. walkPps codes the
 * fixed part and calls walkSliceGroups on the way, then hands over to walkTail for the optional
 * ending. Fields read earlier decide which later ones exist and how wide they are, so the order of
 * the calls is the syntax itself. The first element that fails ends the walk.
 */
#include "common/syntax/pic_parameter_set.h"

#include "common/syntax/nal_unit_header.h"
#include "common/syntax/seq_parameter_set.h"

namespace quarvel {
namespace {

constexpr int kMaxChromaQpOffset = 12;
constexpr int kQpBias = 26;

template <class Syntax, class Groups>
ResultCode walkExplicitMap(Syntax& s, Groups& groups) {
  // The picture size is not known here, so the count is held only to the largest frame of the
  // highest level, 36864 map units.
  TRY(walkCount(s, groups.slice_group_id, biased(1, getLevelLimits(kHighestLevelIdc).maxFrameSizeInMbs),
                "PPS: num_slice_group_map_units_minus1"));
  // The width follows the number of groups: three groups take 2 bits, and the spare code 3 is then
  // refused by the range.
  const int bits = bitsForValuesBelow(groups.getNumSliceGroups());
  for (auto& id : groups.slice_group_id) TRY(s.u(id, bits, {0, groups.num_slice_groups_minus1}, "PPS: slice_group_id"));
  return ResultCode::Ok;
}

// The map type and the sizes are checked by SliceGroupMap, which knows the picture.
template <class Syntax, class Groups>
ResultCode walkSliceGroups(Syntax& s, Groups& groups) {
  TRY(s.ue(groups.num_slice_groups_minus1, supported(0, kMaxSliceGroups - 1), "PPS: num_slice_groups_minus1"));
  if (groups.num_slice_groups_minus1 == 0) return ResultCode::Ok;
  TRY(s.ue(groups.slice_group_map_type, kAnyUnsigned, "PPS: slice_group_map_type"));

  if (groups.slice_group_map_type == SliceGroupMapType::Interleaved) {
    // Each group has a run, the last one included. The bound on num_slice_groups_minus1 above
    // keeps the index inside the arrays of kMaxSliceGroups.
    for (int i = 0; i <= groups.num_slice_groups_minus1; ++i) {
      TRY(s.ue(groups.run_length_minus1[i], kAnyUnsigned, "PPS: run_length_minus1"));
    }
  } else if (groups.slice_group_map_type == SliceGroupMapType::Foreground) {
    // One rectangle fewer than there are groups, since the last group takes what the rectangles
    // leave: three groups carry two.
    for (int i = 0; i < groups.num_slice_groups_minus1; ++i) {
      TRY(s.ue(groups.top_left[i], kAnyUnsigned, "PPS: top_left"));
      TRY(s.ue(groups.bottom_right[i], kAnyUnsigned, "PPS: bottom_right"));
    }
  } else if (groups.isEvolving()) {
    TRY(s.flag(groups.slice_group_change_direction_flag, "PPS: slice_group_change_direction_flag"));
    // The maximum leaves room to add the 1 back without overflow.
    TRY(s.ue(groups.slice_group_change_rate_minus1, {0, INT_MAX - 1}, "PPS: slice_group_change_rate_minus1"));
  } else if (groups.slice_group_map_type == SliceGroupMapType::Explicit) {
    TRY(walkExplicitMap(s, groups));
  }
  return ResultCode::Ok;
}

template <class Syntax, class Pps>
ResultCode walkTail(Syntax& s, Pps& pps) {
  // Must come before the test for a tail: a set that ends here uses the first chroma offset for
  // both components. Does nothing when writing.
  s.derive(pps.second_chroma_qp_index_offset, pps.chroma_qp_index_offset);
  // The writer adds the tail if a field in it differs from what a reader would assume without it.
  // The reader ignores this condition and looks for remaining data.
  if (!s.hasTail(pps.transform_8x8_mode_flag || pps.pic_scaling_matrix_present_flag ||
                 pps.second_chroma_qp_index_offset != pps.chroma_qp_index_offset || pps.toneMaps.isPresent())) {
    return ResultCode::Ok;
  }
  TRY(s.flag(pps.transform_8x8_mode_flag, "PPS: transform_8x8_mode_flag"));
  TRY(s.flag(pps.pic_scaling_matrix_present_flag, "PPS: pic_scaling_matrix_present_flag"));
  if (pps.pic_scaling_matrix_present_flag) TRY(walkMember(s, pps.scalingLists, pps.transform_8x8_mode_flag));
  TRY(s.se(pps.second_chroma_qp_index_offset, {-kMaxChromaQpOffset, kMaxChromaQpOffset},
           "PPS: second_chroma_qp_index_offset"));
  // Tone maps can only follow a complete tail, which is why their presence also counts in the
  // condition above.
  return s.hasTail(pps.toneMaps.isPresent()) ? walkMember(s, pps.toneMaps) : ResultCode::Ok;
}

template <class Syntax, class Pps>
ResultCode walkPps(Syntax& s, Pps& pps) {
  TRY(s.ue(pps.pic_parameter_set_id, supported(0, kMaxPpsCount - 1), "PPS: pic_parameter_set_id"));
  TRY(s.ue(pps.seq_parameter_set_id, supported(0, kMaxSpsCount - 1), "PPS: seq_parameter_set_id"));
  TRY(s.flag(pps.entropy_coding_mode_flag, "PPS: entropy_coding_mode_flag"));
  TRY(s.flag(pps.pic_order_present_flag, "PPS: pic_order_present_flag"));
  TRY(walkSliceGroups(s, pps.sliceGroups));
  for (auto& count : pps.num_ref_idx_active) {
    TRY(s.ue(count, biased(1, kMaxActiveReferences), "PPS: num_ref_idx_active_minus1"));
  }
  TRY(s.flag(pps.weighted_pred_flag, "PPS: weighted_pred_flag"));
  TRY(s.u(pps.weighted_bipred_idc, 2, {0, kImplicitBipredWeights}, "PPS: weighted_bipred_idc"));
  // The range applies to the true QP and the bias to the coded value: a QP of 20 is carried as -6.
  TRY(s.se(pps.pic_init_qp, supported({.max = kMaxQp, .bias = kQpBias}), "PPS: pic_init_qp_minus26"));
  // The value is read only to move past it, and is written as 0.
  int unusedQs = 0;
  TRY(s.se(unusedQs, kAnySigned, "PPS: pic_init_qs_minus26"));
  TRY(s.se(pps.chroma_qp_index_offset, supported(-kMaxChromaQpOffset, kMaxChromaQpOffset),
           "PPS: chroma_qp_index_offset"));
  TRY(s.flag(pps.deblocking_filter_parameters_present_flag, "PPS: deblocking_filter_parameters_present_flag"));
  TRY(s.flag(pps.constrained_intra_pred_flag, "PPS: constrained_intra_pred_flag"));
  TRY(s.flag(pps.redundant_pic_cnt_present_flag, "PPS: redundant_pic_cnt_present_flag"));
  return walkTail(s, pps);
}

}  // namespace

ResultCode PicParameterSet::write(HeaderSyntaxWriter& writer) const {
  TRY(NalUnitHeader{kHighestNalRefIdc, NalUnitType::Pps}.write(writer));
  return walkPps(writer, *this);
}

// Elements that the stream omits keep the values they had, so the set has to start from its
// defaults.
ResultCode PicParameterSet::read(HeaderSyntaxReader& reader) { return walkPps(reader, *this); }

}  // namespace quarvel
