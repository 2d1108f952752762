#pragma once

#include <array>
#include <cstdint>

#include "common/syntax/nal_unit_header.h"
#include "common/syntax/reference_commands.h"
#include "common/syntax/seq_parameter_set.h"
#include "common/syntax/weighted_pred_table.h"

namespace quarvel {

enum class SliceType : uint8_t { P, B, I, Refinement };

inline constexpr int kNoBaseLayer = -1;

// The values of disable_deblocking_filter_idc. The last two exist in scalable slices only.
enum DeblockingIdc { kFilterAll, kFilterNothing, kFilterInsideSlices, kFilterLuma, kFilterLumaInsideSlices };

// The offsets are held doubled, as the filter uses them.
struct DeblockingParameters {
  int disable_deblocking_filter_idc = kFilterAll;
  int alphaOffset = 0;
  int betaOffset = 0;

  // What remains of the idc in an AVC slice, which cannot leave chroma out.
  int getAvcIdc() const {
    switch (disable_deblocking_filter_idc) {
      case kFilterLuma: return kFilterAll;
      case kFilterLumaInsideSlices: return kFilterInsideSlices;
      default: return disable_deblocking_filter_idc;
    }
  }
  bool operator==(const DeblockingParameters&) const = default;
};

// What the stream says about a slice, its NAL unit header included. Fields hold true values where the stream
// carries them halved or minus a constant. The layer ids are those of the stream, also in the encoder.
struct SliceHeaderSyntax : NalUnitHeader {
  SliceHeaderSyntax() { fgs_last_frag_flag = true; }

  int tl0_pic_idx = 0;

  int first_mb_in_slice = 0;  // a macroblock address, so even in an MBAFF frame
  SliceType slice_type = SliceType::B;
  int frame_num = 0;
  bool field_pic_flag = false;
  bool bottom_field_flag = false;
  int idr_pic_id = 0;
  int pic_order_cnt_lsb = 0;
  int delta_pic_order_cnt_bottom = 0;
  std::array<int, 2> delta_pic_order_cnt{};
  int redundant_pic_cnt = 0;

  bool direct_spatial_mv_pred_flag = true;
  bool num_ref_idx_active_override_flag = false;  // also sent as 1 whenever a count differs from that of the PPS
  std::array<int, 2> num_ref_idx_active{};
  std::array<ReorderingCommands, 2> reordering;
  bool base_pred_weight_table_flag = false;
  WeightedPredTable weights;

  bool no_output_of_prior_pics_flag = false;
  MarkingCommands marking;
  MarkingCommands baseMarking;  // of the base representation

  int cabac_init_idc = 0;
  int slice_qp_delta = 0;
  DeblockingParameters deblocking;
  int slice_group_change_cycle = 0;

  // Inter-layer prediction. The first three make up base_id; layer_base_flag is derived from them when writing.
  int baseLayerId = kNoBaseLayer;
  int baseQualityLevel = 0;
  int baseFragmentOrder = 0;
  bool avc_rewrite_flag = false;
  bool adaptive_prediction_flag = false;
  bool intra_bl_only_flag = false;
  bool default_base_mode_flag = true;
  bool adaptive_motion_prediction_flag = true;
  bool default_motion_prediction_flag = false;
  bool adaptive_residual_prediction_flag = false;
  bool use_smoothed_ref_flag = true;
  DeblockingParameters interLayerDeblocking;
  bool constrained_intra_upsampling_flag = false;
  int base_chroma_phase_x_plus1 = 0;
  int base_chroma_phase_y_plus1 = 1;
  ScaledBaseOffsets scaledBaseOffsets;
  bool base_frame_from_bot_field_coincided_flag = false;
  bool base_bot_field_coincided_flag = false;

  // Progressive refinement; sent in the first fragment only.
  int num_mbs_in_slice = 0;
  bool luma_chroma_sep_flag = false;
  bool store_base_rep_flag = false;
  bool adaptive_ref_fgs_flag = false;
  int max_diff_ref_scale_for_zero_base_block = 0;  // 0 to 32; 1 cannot be sent and arrives as 0
  int max_diff_ref_scale_for_zero_base_coeff = 0;
  bool fgs_order_flag = false;
  bool motion_refinement_flag = false;
  int vector_mode_index = 0;

  bool operator==(const SliceHeaderSyntax&) const = default;
};

}  // namespace quarvel
