#pragma once

#include <functional>
#include <span>

#include "common/macroblock/macroblock_neighbourhood.h"
#include "common/refinement/cycle_walk.h"
#include "decoder/slice/coded_slice.h"

namespace quarvel {

// Where the refined motion of a macroblock is read into, and what follows once it is there.
struct MotionTarget {
  std::function<MacroblockNeighbourhood(const RefinementMb&)> neighbourhoodOf;
  std::function<void(RefinementMb&)> finish;
};

// Reads one refinement slice from its fragments into the layers of its macroblocks. `header` is the one that motion is
// coded under. False if the data ends early or is bad; all whole symbols before that point stay.
bool readRefinementSlice(std::span<const CodedSlice> fragments, const RefinementSlice& slice, const SliceHeader& header,
                         const MotionTarget& motion);

}  // namespace quarvel
