/*
 * Decides which H.264 profile and constraint flag an SPS announces. AvcTools::of gathers the tools
 * that the sets switch on, claimProfile picks the profile from them alone, and setProfile stores
 * the result in the SPS.
 */
#include "encoder/headers/avc_profile.h"

namespace quarvel {
namespace {

// These are places in constrained_set_flag, not values of profile_idc.
constexpr int kBaselineFlag = 0;
constexpr int kMainFlag = 1;
constexpr int kExtendedFlag = 2;

}  // namespace

AvcTools AvcTools::of(const SeqParameterSet& sps, const PicParameterSet& pps, bool bSlices) {
  return {.cabac = pps.entropy_coding_mode_flag,
          .bSlices = bSlices,
          .weightedPrediction = pps.weighted_pred_flag || pps.weighted_bipred_idc != 0,
          .interlace = !sps.frame_mbs_only_flag,
          .transform8x8 = pps.transform_8x8_mode_flag,
          .scalingMatrices = sps.seq_scaling_matrix_present_flag || pps.pic_scaling_matrix_present_flag,
          .sliceGroups = pps.sliceGroups.num_slice_groups_minus1 > 0,
          .redundantSlices = pps.redundant_pic_cnt_present_flag,
          .deepSamples = sps.bit_depth_luma > 8 || sps.bit_depth_chroma > 8};
}

// Clauses A.2.1 to A.2.4.
ProfileClaim claimProfile(const AvcTools& tools) {
  const bool highTools = tools.transform8x8 || tools.scalingMatrices || tools.deepSamples;
  const bool extendedTools = tools.sliceGroups || tools.redundantSlices;
  ProfileClaim claim;
  // Without slice groups and redundant slices the claim stays at its default, High.
  if (!extendedTools) {
    claim.constrained_set_flag[kMainFlag] = !highTools;
  } else if (tools.cabac || highTools) {
    claim.truthful = false;
  } else if (!tools.bSlices && !tools.weightedPrediction && !tools.interlace) {
    // Slice groups with CAVLC and nothing else end here; adding B slices, weighted prediction or
    // interlace leads to Extended.
    claim.profile_idc = Profile::Baseline;
    claim.constrained_set_flag[kBaselineFlag] = true;
  } else {
    claim.profile_idc = Profile::Extended;
    claim.constrained_set_flag[kExtendedFlag] = true;
  }
  return claim;
}

void setProfile(SeqParameterSet& sps, const ProfileClaim& claim) {
  sps.profile_idc = claim.profile_idc;
  // The whole array is replaced, so flags set earlier are lost.
  sps.constrained_set_flag = claim.constrained_set_flag;
}

}  // namespace quarvel
