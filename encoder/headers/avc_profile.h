#pragma once

#include "common/syntax/pic_parameter_set.h"
#include "common/syntax/seq_parameter_set.h"

namespace quarvel {

// What the sets of a layer that plain decoders read let its slices use, as far as the profiles of H.264 clause A.2
// tell them apart.
struct AvcTools {
  bool cabac = false;
  bool bSlices = false;
  bool weightedPrediction = false;
  bool interlace = false;
  bool transform8x8 = false;
  bool scalingMatrices = false;
  bool sliceGroups = false;
  bool redundantSlices = false;
  bool deepSamples = false;  // more than 8 bits

  static AvcTools of(const SeqParameterSet& sps, const PicParameterSet& pps, bool bSlices);
};

struct ProfileClaim {
  Profile profile_idc = Profile::High;
  std::array<bool, 4> constrained_set_flag{};
  bool truthful = true;  // false where no profile allows the tools: the set then says High, and nothing more
};

// The profile that names the tools: High wherever it allows them, as it always did, with constraint_set1_flag where
// the layer meets Main; Baseline or Extended for slice groups and redundant slices.
ProfileClaim claimProfile(const AvcTools& tools);

void setProfile(SeqParameterSet& sps, const ProfileClaim& claim);

}  // namespace quarvel
