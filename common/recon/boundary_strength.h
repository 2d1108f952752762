#pragma once

#include "common/recon/deblocking_context.h"

// The boundary strengths of H.264 clause 8.7.2.1, and those next to I_BL macroblocks.

namespace quarvel {

// The four edges of each direction, the macroblock edge first. That one is 0 if it is mixed or not filtered.
using MbStrengths = std::array<std::array<EdgeStrengths, 4>, kEdgeDirections>;

MbStrengths deriveStrengths(const DeblockingContext& context, const FilteredMb& mb);

int deriveMixedLeftStrength(const DeblockingContext& context, const MacroblockRecord& mb, const MixedLine& line);
EdgeStrengths deriveMixedTopStrengths(const DeblockingContext& context, const MacroblockRecord& mb,
                                      const MacroblockRecord& above);

}  // namespace quarvel
