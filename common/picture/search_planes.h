#pragma once

#include <array>

#include "common/base/aligned_buffer.h"
#include "common/base/block.h"

namespace quarvel {

// What the motion search keeps of a reference frame or field: padded planes, which the search fills on first use.
// The views point at the picture's first sample.
struct SearchPlanes {
  bool valid = false;
  AlignedBuffer<Sample> samples;
  AlignedBuffer<uint16_t> sums;

  std::array<Block, 4> luma{};    // the four phases of the half-sample grid, with one stride
  std::array<Block, 2> chroma{};  // only for a search that measures chroma
  BlockView<uint16_t> tileSums;   // of the 4x4 luma samples from each position on, modulo 2^16

  // For each quarter-sample fraction, the two places of the half-sample grid whose average it is, relative to luma[0].
  std::array<std::array<ptrdiff_t, 2>, 16> fractionOffsets{};
};

}  // namespace quarvel
