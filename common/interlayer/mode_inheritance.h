#pragma once

#include "common/macroblock/macroblock_record.h"

// How a macroblock takes the mode and motion of base macroblocks of its own size. Every result has kRefUnused and
// zero vectors wherever a list is not used, and neither differences nor motion-prediction flags.

namespace quarvel {

// Skip and direct become the 8x8 partitions that they stand for.
MbMode getExplicitMode(const MacroblockRecord& base);
BlockMode getExplicitBlockMode(const MacroblockRecord& base, int quadrant, bool direct8x8Inference);
MvRef getExplicitMotion(const MacroblockRecord& base, int list, int block);

// The same macroblock, at most at another place in the picture.
void copyModeForCrop(MacroblockRecord& target, const MacroblockRecord& base, bool direct8x8Inference);

// The same partitions and vectors, with the reference indices counted in fields or frames instead.
void inheritWithOtherIndices(MacroblockRecord& target, const MacroblockRecord& base, bool direct8x8Inference,
                             bool field);

// One macroblock of a pair, as a field or a frame macroblock, from a base pair of either kind.
struct BasePair {
  const MacroblockRecord& top;
  const MacroblockRecord& bottom;
  bool direct8x8Inference;
};
void inheritFromBase(MacroblockRecord& target, const BasePair& pair, bool field, bool isTop);

}  // namespace quarvel
