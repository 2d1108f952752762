/*
 * Writes and reads a sequence parameter set through one group of templates, so both directions
 * share the same field order and ranges. write and read each pass their syntax object to walkSps,
 * which takes the profile first because it decides which optional parts follow. The set is const
 * when writing: plain fields go straight to the syntax object, while values whose stream form
 * differs go through a local and return by s.derive. TRY ends the walk at the first failure, so a
 * failed read can leave the set partly filled.
 */
#include "common/syntax/seq_parameter_set.h"

#include <algorithm>

#include "common/syntax/nal_unit_header.h"

namespace quarvel {
namespace {

constexpr int kMaxVectorModes = 8;
constexpr int kMaxPocCycle = 255;
constexpr int kChromaFormat420 = 1;
constexpr Range kSideInMbs = biased(1, 1024);  // the level table has the last word

// profile_idc is walked as eight bits, and the enum can hold numbers that have no enumerator, so
// the accepted ones are listed by name.
bool isSupported(Profile profile) {
  return profile == Profile::Baseline || profile == Profile::Main || profile == Profile::Scalable ||
         profile == Profile::Extended || profile == Profile::High;
}

// The profile is checked before anything else is walked, because walkSps chooses the later parts
// by it.
template <class Syntax, class Sps>
ResultCode walkIdentity(Syntax& s, Sps& sps) {
  TRY(s.u(sps.profile_idc, 8, "SPS: profile_idc"));
  TRY(s.requireSupported(static_cast<int>(sps.profile_idc), isSupported(sps.profile_idc), "SPS: profile_idc"));
  for (auto& flag : sps.constrained_set_flag) TRY(s.flag(flag, "SPS: constrained_set_flag"));
  TRY(walkZeroBits(s, 4, "SPS: reserved_zero_4bits"));
  TRY(s.u(sps.level_idc, 8, "SPS: level_idc"));
  return s.ue(sps.seq_parameter_set_id, {0, kMaxSpsCount - 1}, "SPS: seq_parameter_set_id");
}

template <class Syntax, class Sps>
ResultCode walkHighProfilePart(Syntax& s, Sps& sps) {
  // Kept in a local because the set has no field for it: the range admits 4:2:0 alone.
  int chromaFormat = kChromaFormat420;
  TRY(s.ue(chromaFormat, supported(kChromaFormat420, kChromaFormat420), "SPS: chroma_format_idc"));
  TRY(s.ue(sps.bit_depth_luma, biased(kMinBitDepth, kMaxBitDepth), "SPS: bit_depth_luma_minus8"));
  TRY(s.ue(sps.bit_depth_chroma, biased(kMinBitDepth, kMaxBitDepth), "SPS: bit_depth_chroma_minus8"));
  TRY(walkZeroBits(s, 1, "SPS: qpprime_y_zero_transform_bypass_flag"));
  TRY(s.flag(sps.seq_scaling_matrix_present_flag, "SPS: seq_scaling_matrix_present_flag"));
  return sps.seq_scaling_matrix_present_flag ? walkMember(s, sps.scalingLists, /*with8x8=*/true) : ResultCode::Ok;
}

// The lengths come last one first, each in as many bits as the coefficients that remain need.
template <class Syntax, class Mode>
ResultCode walkVector(Syntax& s, Mode& mode) {
  // Works on a copy, since the mode is const when writing. The used part is turned round to match
  // the stream order; in a new set vectorLength is 0 and nothing moves.
  auto lengths = mode.vector;
  std::reverse(lengths.begin(), lengths.begin() + mode.vectorLength);
  int count = 0;
  // Each length lies between 1 and what remains, so the loop ends at a sum of exactly 16 after at
  // most 16 entries, and no count has to be sent. The vector {4, 12} goes out as 12 out of 16,
  // then 4 out of the remaining 4.
  for (int remaining = FgsVectorMode::kCoefficients; remaining > 0; remaining -= lengths[count++]) {
    TRY(s.u(lengths[count], bitsForValuesBelow(remaining), biased(1, remaining), "SPS: ReverseVectLen"));
  }
  // Back to first-to-last order. This uses count and not vectorLength, which is not yet known when
  // reading.
  std::reverse(lengths.begin(), lengths.begin() + count);
  s.derive(mode.vector, lengths);
  s.derive(mode.vectorLength, count);
  return ResultCode::Ok;
}

template <class Syntax, class Sps>
ResultCode walkRefinementInfo(Syntax& s, Sps& sps) {
  TRY(s.flag(sps.fgs_info_present, "SPS: fgs_info_present"));
  if (!sps.fgs_info_present) return ResultCode::Ok;
  TRY(s.flag(sps.fgs_cycle_aligned_fragment, "SPS: fgs_cycle_aligned_fragment"));
  TRY(walkCount(s, sps.vectorModes, supported(biased(1, kMaxVectorModes)), "SPS: fgs_number_vector_modes"));
  // Each mode carries either a vector or a grouping size. The one that is not sent keeps its
  // default in a new set.
  for (auto& mode : sps.vectorModes) {
    TRY(s.flag(mode.fgs_coding_mode, "SPS: fgs_coding_mode"));
    if (mode.fgs_coding_mode) {
      TRY(walkVector(s, mode));
    } else {
      TRY(s.ue(mode.groupingSize, biased(1, FgsVectorMode::kMaxGroupingSize), "SPS: GroupingSizeMinus1"));
    }
  }
  return ResultCode::Ok;
}

template <class Syntax, class Sps>
ResultCode walkScalablePart(Syntax& s, Sps& sps) {
  TRY(s.flag(sps.interlayer_deblocking_filter_control_present_flag,
             "SPS: interlayer_deblocking_filter_control_present_flag"));
  // Two bits could also hold 3, which the range excludes because EssMode has no such value.
  TRY(s.u(sps.extended_spatial_scalability, 2, {0, 2}, "SPS: extended_spatial_scalability"));
  TRY(s.u(sps.chroma_phase_x_plus1, 2, "SPS: chroma_phase_x_plus1"));
  TRY(s.u(sps.chroma_phase_y_plus1, 2, "SPS: chroma_phase_y_plus1"));
  // With a vertical unit of 1, top and bottom are sent undivided.
  if (sps.extended_spatial_scalability == EssMode::PerSequence)
    TRY(walkMember(s, sps.scaledBaseOffsets, /*verticalUnit=*/1));
  TRY(walkRefinementInfo(s, sps));
  // The rewrite flags exist only without extended spatial scalability, and the adaptive one only
  // after avc_rewrite_flag. A reader that skips them leaves both false.
  if (sps.extended_spatial_scalability == EssMode::None) {
    TRY(s.flag(sps.avc_rewrite_flag, "SPS: AVC_rewrite_flag"));
    if (sps.avc_rewrite_flag) TRY(s.flag(sps.avc_adaptive_rewrite_flag, "SPS: AVC_adaptive_rewrite_flag"));
  }
  return walkMember(s, sps.toneMaps);
}

// The order count type selects what follows it: type 0 has the size of the lsb, type 1 a cycle of
// offsets, and type 2 nothing more.
template <class Syntax, class Sps>
ResultCode walkPictureNumbering(Syntax& s, Sps& sps) {
  TRY(s.ue(sps.log2_max_frame_num, supported(biased(4, 16)), "SPS: log2_max_frame_num_minus4"));
  TRY(s.ue(sps.pic_order_cnt_type, supported(0, 2), "SPS: pic_order_cnt_type"));
  if (sps.pic_order_cnt_type == 0) {
    TRY(s.ue(sps.log2_max_pic_order_cnt_lsb, biased(4, 16), "SPS: log2_max_pic_order_cnt_lsb_minus4"));
  } else if (sps.pic_order_cnt_type == 1) {
    TRY(s.flag(sps.delta_pic_order_always_zero_flag, "SPS: delta_pic_order_always_zero_flag"));
    TRY(s.se(sps.offset_for_non_ref_pic, kAnySigned, "SPS: offset_for_non_ref_pic"));
    TRY(s.se(sps.offset_for_top_to_bottom_field, kAnySigned, "SPS: offset_for_top_to_bottom_field"));
    TRY(walkCount(s, sps.offset_for_ref_frame, {0, kMaxPocCycle}, "SPS: num_ref_frames_in_pic_order_cnt_cycle"));
    for (auto& offset : sps.offset_for_ref_frame) TRY(s.se(offset, kAnySigned, "SPS: offset_for_ref_frame"));
  }
  TRY(s.ue(sps.num_ref_frames, {0, kMaxReferenceFrames}, "SPS: num_ref_frames"));
  return s.flag(sps.gaps_in_frame_num_value_allowed_flag, "SPS: gaps_in_frame_num_value_allowed_flag");
}

template <class Syntax, class Sps>
ResultCode walkFrameLayout(Syntax& s, Sps& sps) {
  // The stream counts map units and the set counts frame rows. When writing, this is the value to
  // send; when reading, it is overwritten below.
  int heightInMapUnits = sps.getHeightInMapUnits();
  TRY(s.ue(sps.pic_width_in_mbs, kSideInMbs, "SPS: pic_width_in_mbs_minus1"));
  TRY(s.ue(heightInMapUnits, kSideInMbs, "SPS: pic_height_in_map_units_minus1"));
  TRY(s.flag(sps.frame_mbs_only_flag, "SPS: frame_mbs_only_flag"));
  // The flag comes after the height in the stream, so the frame height can be worked out only
  // here. 34 map units make 34 rows with frame_mbs_only_flag and 68 without it.
  s.derive(sps.frame_height_in_mbs, sps.frame_mbs_only_flag ? heightInMapUnits : 2 * heightInMapUnits);
  // Measured against the highest level, not the set's own level_idc. Both sides may be within
  // kSideInMbs and still give too large a frame.
  TRY(s.require(getLevelLimits(kHighestLevelIdc).holdsFrame(sps.pic_width_in_mbs, sps.frame_height_in_mbs),
                "SPS: picture size"));
  if (!sps.frame_mbs_only_flag) TRY(s.flag(sps.mb_adaptive_frame_field_flag, "SPS: mb_adaptive_frame_field_flag"));
  TRY(s.flag(sps.direct_8x8_inference_flag, "SPS: direct_8x8_inference_flag"));
  // The set has no fields for a cropping window or VUI, so both flags are walked as zero bits.
  TRY(walkZeroBits(s, 1, "SPS: frame_cropping_flag"));
  return walkZeroBits(s, 1, "SPS: vui_parameters_present_flag");
}

template <class Syntax, class Sps>
ResultCode walkTail(Syntax& s, Sps& sps) {
  // Tells the writer whether the tail is needed at all. The rdco flags also count in the first
  // test, because they come after the four-tap flag: with only rdco_deblocking set, the four-tap
  // flag must still be sent, as false. Where the tail stops early, the remaining fields are left
  // alone.
  const bool anyRdco =
      sps.rdco_block_sizes || sps.rdco_motion_compensation_y || sps.rdco_motion_compensation_c || sps.rdco_deblocking;
  if (!s.hasTail(anyRdco || sps.four_tap_motion_compensation_y)) return ResultCode::Ok;
  TRY(s.flag(sps.four_tap_motion_compensation_y, "SPS: 4tap_motion_compensation_y"));
  if (!s.hasTail(anyRdco)) return ResultCode::Ok;
  TRY(s.flag(sps.rdco_block_sizes, "SPS: rdco_block_sizes"));
  TRY(s.flag(sps.rdco_motion_compensation_y, "SPS: rdco_motion_compensation_y"));
  TRY(s.flag(sps.rdco_motion_compensation_c, "SPS: rdco_motion_compensation_c"));
  return s.flag(sps.rdco_deblocking, "SPS: rdco_deblocking");
}

template <class Syntax, class Sps>
ResultCode walkSps(Syntax& s, Sps& sps) {
  TRY(walkIdentity(s, sps));
  if (sps.profile_idc == Profile::High || sps.profile_idc == Profile::Scalable) TRY(walkHighProfilePart(s, sps));
  if (sps.profile_idc == Profile::Scalable) TRY(walkScalablePart(s, sps));
  TRY(walkPictureNumbering(s, sps));
  TRY(walkFrameLayout(s, sps));
  return walkTail(s, sps);
}

// Top and bottom are scaled through locals: with a unit of 2, a top of 6 is sent as 3 and read
// back as 6. The division truncates, so only multiples of verticalUnit survive the round trip. The
// limit applies to the number sent, and verticalUnit must not be 0.
template <class Syntax, class Offsets>
ResultCode walkOffsets(Syntax& s, Offsets& offsets, int verticalUnit) {
  constexpr Range kOffset = {-ScaledBaseOffsets::kLimit, ScaledBaseOffsets::kLimit};
  int top = offsets.top / verticalUnit;
  int bottom = offsets.bottom / verticalUnit;
  TRY(s.se(offsets.left, kOffset, "scaled_base_left_offset"));
  TRY(s.se(top, kOffset, "scaled_base_top_offset"));
  TRY(s.se(offsets.right, kOffset, "scaled_base_right_offset"));
  TRY(s.se(bottom, kOffset, "scaled_base_bottom_offset"));
  s.derive(offsets.top, top * verticalUnit);
  s.derive(offsets.bottom, bottom * verticalUnit);
  return ResultCode::Ok;
}

}  // namespace

ResultCode ScaledBaseOffsets::write(HeaderSyntaxWriter& writer, int verticalUnit) const {
  return walkOffsets(writer, *this, verticalUnit);
}

ResultCode ScaledBaseOffsets::read(HeaderSyntaxReader& reader, int verticalUnit) {
  return walkOffsets(reader, *this, verticalUnit);
}

void FgsVectorMode::normalize() {
  vectorLength = 0;
  // Every accepted entry is at least 1, so the sum reaches 16 within the array. An array that
  // starts 5, 7, 9 becomes 5, 7, 4 with length 3.
  for (int remaining = kCoefficients; remaining > 0; remaining -= vector[vectorLength++]) {
    if (vector[vectorLength] <= 0) {
      vector.fill(1);
      vectorLength = kCoefficients;
      return;
    }
    vector[vectorLength] = std::min(vector[vectorLength], remaining);
  }
  // Clears what lies behind the cut, since operator== compares the whole array and not just the
  // used entries.
  std::fill(vector.begin() + vectorLength, vector.end(), 0);
}

ResultCode SeqParameterSet::write(HeaderSyntaxWriter& writer) const {
  TRY(NalUnitHeader{kHighestNalRefIdc, NalUnitType::Sps}.write(writer));
  return walkSps(writer, *this);
}

// Fields that the stream omits are not assigned, so a reused set would keep old values in them,
// for example in the scalable part or the tail.
ResultCode SeqParameterSet::read(HeaderSyntaxReader& reader) { return walkSps(reader, *this); }

}  // namespace quarvel
