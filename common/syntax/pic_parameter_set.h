#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "common/base/video_format.h"
#include "common/syntax/header_syntax.h"
#include "common/syntax/scaling_list_set.h"
#include "common/syntax/tone_map.h"

namespace quarvel {

inline constexpr int kMaxPpsCount = 256;
inline constexpr int kMaxSliceGroups = 8;
inline constexpr int kMaxActiveReferences = 32;

// Values of weighted_bipred_idc.
inline constexpr int kExplicitBipredWeights = 1;
inline constexpr int kImplicitBipredWeights = 2;

enum class SliceGroupMapType { Interleaved, Dispersed, Foreground, BoxOut, RasterScan, Wipe, Explicit };

// How a picture is divided into slice groups (H.264 clause 8.2.2).
struct SliceGroupParameters {
  int num_slice_groups_minus1 = 0;
  SliceGroupMapType slice_group_map_type = SliceGroupMapType::Interleaved;
  std::array<int, kMaxSliceGroups> run_length_minus1{};
  std::array<int, kMaxSliceGroups> top_left{};
  std::array<int, kMaxSliceGroups> bottom_right{};
  bool slice_group_change_direction_flag = false;
  int slice_group_change_rate_minus1 = 0;
  std::vector<uint8_t> slice_group_id;  // one for each map unit

  int getNumSliceGroups() const { return num_slice_groups_minus1 + 1; }
  // Such maps depend on the slice_group_change_cycle of the slice header.
  bool isEvolving() const {
    return num_slice_groups_minus1 > 0 && slice_group_map_type >= SliceGroupMapType::BoxOut &&
           slice_group_map_type <= SliceGroupMapType::Wipe;
  }
  bool operator==(const SliceGroupParameters&) const = default;
};

// A picture parameter set. Fields hold true values where the stream carries them minus a constant.
struct PicParameterSet {
  int pic_parameter_set_id = 0;
  int seq_parameter_set_id = 0;
  bool entropy_coding_mode_flag = false;
  bool pic_order_present_flag = false;
  SliceGroupParameters sliceGroups;
  std::array<int, 2> num_ref_idx_active = {1, 1};
  bool weighted_pred_flag = false;
  int weighted_bipred_idc = 0;
  int pic_init_qp = 26;
  int chroma_qp_index_offset = 0;
  bool deblocking_filter_parameters_present_flag = false;
  bool constrained_intra_pred_flag = false;
  bool redundant_pic_cnt_present_flag = false;

  bool transform_8x8_mode_flag = false;
  bool pic_scaling_matrix_present_flag = false;
  ScalingListSet scalingLists;
  int second_chroma_qp_index_offset = 0;
  ToneMapSet toneMaps;  // override those of the sequence

  // write starts with the NAL unit header; read starts after it, in a new set.
  ResultCode write(HeaderSyntaxWriter& writer) const;
  ResultCode read(HeaderSyntaxReader& reader);
  bool operator==(const PicParameterSet&) const = default;
};

}  // namespace quarvel
