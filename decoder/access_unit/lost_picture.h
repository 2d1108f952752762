#pragma once

#include "common/syntax/slice_header.h"

namespace quarvel {

// A frame of a hierarchical group of pictures that should have arrived.
struct LostPicture {
  int layer = 0;  // 0 or 1
  int frameNum = 0;
  int poc = 0;
  int temporalLevel = 0;
  int log2GroupSize = 0;     // of its layer
  int log2TopGroupSize = 0;  // of the top layer, where a group spans as many order counts
};

// The header that the encoder would have given the picture, as far as its place in the group tells. `sibling` is any
// slice of the same layer.
ResultCode createVirtualSliceHeader(const LostPicture& lost, const SliceHeader& sibling, SliceHeader& header);

}  // namespace quarvel
