#pragma once

#include "common/base/block.h"
#include "common/dsp/block_size.h"

namespace quarvel {

// The explicit luma weight that gives `reference` the mean brightness of `source`; 1 << log2Denominator where no legal
// weight does. The encoder leaves chroma weights and all offsets at their defaults.
int estimateWeight(ConstBlock source, ConstBlock reference, BlockSize size, int log2Denominator);

// The legal explicit offset that comes closest to doing the same.
int estimateOffset(ConstBlock source, ConstBlock reference, BlockSize size);

// Whether two blocks resemble each other but for their brightness: their difference has less than half the variance of
// either.
bool isDifferenceVarianceLow(ConstBlock a, ConstBlock b, BlockSize size);

}  // namespace quarvel
