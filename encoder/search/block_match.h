#pragma once

#include <cstdint>
#include <limits>

#include "common/dsp/block_size.h"
#include "common/picture/search_planes.h"
#include "encoder/search/mv_bit_cost_table.h"

namespace quarvel {

inline constexpr int64_t kNoMatch = std::numeric_limits<int64_t>::max();

// What both stages of the search compare: a block of target samples with the displaced blocks of one reference.
struct BlockMatch {
  ConstPlanes target;  // chroma only where it is measured
  const SearchPlanes* reference = nullptr;
  int x = 0;  // the block's place in the picture
  int y = 0;
  BlockSize size;
};

// A vector in quarter samples with its distortion plus rate term.
struct MatchedVector {
  MotionVector mv;
  int64_t cost = kNoMatch;
};

}  // namespace quarvel
