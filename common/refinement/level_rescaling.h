#pragma once

#include <span>

#include "common/macroblock/macroblock_coefficients.h"
#include "common/recon/quantizer_state.h"

namespace quarvel {

// Carries levels over from one quantiser to another, so that those of different layers can be added.
struct Rescaling {
  QuantizerParams from;
  QuantizerParams to;
};

// The nearest level with the same dequantised value; halves go away from zero. `position` is in raster order.
Coefficient rescaleLevel4x4(Coefficient level, int position, const Rescaling& rescaling);
Coefficient rescaleLevel8x8(Coefficient level, int position, const Rescaling& rescaling);
void rescaleBlock4x4(std::span<Coefficient, 16> levels, const Rescaling& rescaling);
void rescaleBlock8x8(std::span<Coefficient, 64> levels, const Rescaling& rescaling);

// Which of a block's sums are not zero.
struct NonZeroSums {
  bool dc = false;
  bool ac = false;
};

NonZeroSums addCoefficients(std::span<Coefficient> sums, std::span<const Coefficient> addends);

}  // namespace quarvel
