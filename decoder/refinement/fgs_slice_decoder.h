#pragma once

#include <span>
#include <vector>

#include "common/refinement/fgs_coder_base.h"
#include "decoder/slice/coded_slice.h"

namespace quarvel {

// The fragments of one refinement slice, in order; the first has the full header.
using SliceFragments = std::span<const CodedSlice>;

// Leaves out the fragments that do not continue a slice.
std::vector<SliceFragments> groupFragments(std::span<const CodedSlice> units);

// Decodes the progressive-refinement slices of one frame. They may be cut anywhere: damage and the end of the data only
// end a slice early, and the levels above it are then of no use.
class FgsSliceDecoder : public FgsCoderBase {
 public:
  FgsSliceDecoder(const BaseQuality& picture, int highestLevel)
      : FgsCoderBase(picture), m_iHighestLevel(highestLevel) {}

  // Whether the slice is the next level of its macroblocks.
  bool accepts(const SliceHeader& refinement);

  // Merges what the slice holds, which may be nothing but its new QPs when its data ends early.
  void decodeSlice(SliceFragments fragments);

 private:
  int m_iHighestLevel;
};

}  // namespace quarvel
