#pragma once

#include "common/base/block.h"

namespace quarvel {

// The explicit luma weight that gives `reference` the mean brightness of `source`; 1 << log2Denominator where no legal
// weight does. Chroma weights and all offsets keep their defaults.
int estimateWeight(ConstBlock source, ConstBlock reference, int width, int height, int log2Denominator);

}  // namespace quarvel
