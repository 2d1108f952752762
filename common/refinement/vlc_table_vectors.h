#pragma once

#include <array>
#include <span>

#include "common/refinement/refinement_mb.h"

namespace quarvel {

// How a CAVLC refinement slice codes its significance runs. Each vector is indexed by the scan position that follows
// the last significant coefficient of the block so far.
struct VlcTableVectors {
  std::array<int, 16> lumaEnd = {};  // the rank of "end of block" among the runs
  std::array<int, 16> chromaEnd = {};
  std::array<int, 16> codeTypes = {};
};

// The vectors that suit the levels which the macroblocks' layers hold.
VlcTableVectors chooseVlcTableVectors(std::span<RefinementMb* const> mbs);

}  // namespace quarvel
