#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "common/base/video_format.h"
#include "common/syntax/header_syntax.h"
#include "common/syntax/level_limits.h"
#include "common/syntax/scaling_list_set.h"
#include "common/syntax/tone_map.h"

namespace quarvel {

inline constexpr int kMaxSpsCount = 32;
inline constexpr int kMaxReferenceFrames = 64;

enum class Profile { Baseline = 66, Main = 77, Scalable = 83, Extended = 88, High = 100 };

// Where the crop window of a layer is sent.
enum class EssMode { None = 0, PerSequence = 1, PerPicture = 2 };

// The distances from a frame's edges to the window that its base layer covers, in units of two luma samples.
struct ScaledBaseOffsets {
  static constexpr int kLimit = 8192;  // far beyond any picture, and small enough for window arithmetic in an int

  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  // The stream carries top and bottom divided by `verticalUnit`.
  ResultCode write(HeaderSyntaxWriter& writer, int verticalUnit) const;
  ResultCode read(HeaderSyntaxReader& reader, int verticalUnit);
  bool operator==(const ScaledBaseOffsets&) const = default;
};

// How progressive refinement deals the 16 coefficients of a block out to its cycles.
struct FgsVectorMode {
  static constexpr int kCoefficients = 16;
  static constexpr int kMaxGroupingSize = 1 << 16;  // anything from 16 up means one cycle

  bool fgs_coding_mode = false;  // by the vector, and not in groups of equal size
  int groupingSize = 1;
  int vectorLength = 0;
  std::array<int, kCoefficients> vector{};  // the first vectorLength entries add up to 16

  // Cuts the vector where it reaches 16 and sets its length. A zero before that gives sixteen ones.
  void normalize();
  bool operator==(const FgsVectorMode&) const = default;
};

// A sequence parameter set. Fields hold true values where the stream carries them minus a constant.
struct SeqParameterSet {
  Profile profile_idc = Profile::Scalable;
  std::array<bool, 4> constrained_set_flag{};
  int level_idc = 0;
  int seq_parameter_set_id = 0;

  int bit_depth_luma = 8;
  int bit_depth_chroma = 8;
  bool seq_scaling_matrix_present_flag = false;
  ScalingListSet scalingLists;

  // Sent in the scalable profile only.
  bool interlayer_deblocking_filter_control_present_flag = false;
  EssMode extended_spatial_scalability = EssMode::None;
  int chroma_phase_x_plus1 = 0;
  int chroma_phase_y_plus1 = 1;
  ScaledBaseOffsets scaledBaseOffsets;
  bool fgs_info_present = false;
  bool fgs_cycle_aligned_fragment = false;
  std::vector<FgsVectorMode> vectorModes;  // at least one with fgs_info_present
  bool avc_rewrite_flag = false;
  bool avc_adaptive_rewrite_flag = false;
  ToneMapSet toneMaps;

  int log2_max_frame_num = 4;
  int pic_order_cnt_type = 0;
  int log2_max_pic_order_cnt_lsb = 4;
  bool delta_pic_order_always_zero_flag = false;
  int offset_for_non_ref_pic = 0;
  int offset_for_top_to_bottom_field = 0;
  std::vector<int> offset_for_ref_frame;

  int num_ref_frames = 0;
  bool gaps_in_frame_num_value_allowed_flag = false;
  int pic_width_in_mbs = 0;
  int frame_height_in_mbs = 0;
  bool frame_mbs_only_flag = true;
  bool mb_adaptive_frame_field_flag = false;
  bool direct_8x8_inference_flag = false;

  // The optional tail: four-tap interpolation and the reduced-complexity tools.
  bool four_tap_motion_compensation_y = false;
  bool rdco_block_sizes = false;
  bool rdco_motion_compensation_y = false;
  bool rdco_motion_compensation_c = false;
  bool rdco_deblocking = false;

  int getWidthInMbs() const { return pic_width_in_mbs; }
  int getFrameHeightInMbs() const { return frame_height_in_mbs; }
  int getFrameSizeInMbs() const { return pic_width_in_mbs * frame_height_in_mbs; }
  int getHeightInMapUnits() const { return frame_mbs_only_flag ? frame_height_in_mbs : (frame_height_in_mbs + 1) / 2; }
  int getPicSizeInMapUnits() const { return pic_width_in_mbs * getHeightInMapUnits(); }
  VideoFormat getVideoFormat() const {
    return {pic_width_in_mbs * kMbSize, frame_height_in_mbs * kMbSize, bit_depth_luma, bit_depth_chroma};
  }
  int getQpBdOffset(int plane) const { return 6 * ((plane == kLuma ? bit_depth_luma : bit_depth_chroma) - 8); }
  int getMaxFrameNum() const { return 1 << log2_max_frame_num; }
  int getMaxPocLsb() const { return 1 << log2_max_pic_order_cnt_lsb; }
  const LevelLimits& getLevelLimits() const { return quarvel::getLevelLimits(level_idc); }
  int getMaxDpbFrames() const { return getLevelLimits().getDpbFrames(getFrameSizeInMbs()); }

  // write starts with the NAL unit header; read starts after it, in a new set.
  ResultCode write(HeaderSyntaxWriter& writer) const;
  ResultCode read(HeaderSyntaxReader& reader);
  bool operator==(const SeqParameterSet&) const = default;
};

}  // namespace quarvel
