/*
 * Converts quantised levels from one quantiser to another without a full dequantisation, and sums
 * coefficient blocks while noting what is left non-zero. The 4x4 and 8x8 versions share one
 * template and differ in their table.
 */
#include "common/refinement/level_rescaling.h"

#include <cstdlib>

#include "common/recon/scaling_tables.h"

namespace quarvel {
namespace {

template <class Table>
Coefficient rescaleLevel(Coefficient level, int position, const Table& normAdjust, const Rescaling& rescaling) {
  const auto stepOf = [&](const QuantizerParams& params) {
    return int64_t{normAdjust[params.m_iRem][position]} << params.m_iPer;
  };
  const int64_t step = stepOf(rescaling.to);
  // Adding half a step rounds to nearest, and working on the magnitude keeps it symmetric: when
  // the step doubles, 3 becomes 2 and -3 becomes -2.
  const int64_t magnitude = (std::abs(int64_t{level}) * stepOf(rescaling.from) + step / 2) / step;
  return static_cast<Coefficient>(level < 0 ? -magnitude : magnitude);
}

}  // namespace

Coefficient rescaleLevel4x4(Coefficient level, int position, const Rescaling& rescaling) {
  return rescaleLevel(level, position, kNormAdjust4x4, rescaling);
}

Coefficient rescaleLevel8x8(Coefficient level, int position, const Rescaling& rescaling) {
  return rescaleLevel(level, position, kNormAdjust8x8, rescaling);
}

void rescaleBlock4x4(std::span<Coefficient, 16> levels, const Rescaling& rescaling) {
  for (int i = 0; i < 16; ++i) levels[i] = rescaleLevel4x4(levels[i], i, rescaling);
}

void rescaleBlock8x8(std::span<Coefficient, 64> levels, const Rescaling& rescaling) {
  for (int i = 0; i < 64; ++i) levels[i] = rescaleLevel8x8(levels[i], i, rescaling);
}

// Adds in place and tests the sums, so 5 and -5 count as zero. The addends must be at least as
// many as the sums.
NonZeroSums addCoefficients(std::span<Coefficient> sums, std::span<const Coefficient> addends) {
  NonZeroSums nonZero;
  for (size_t i = 0; i < sums.size(); ++i) {
    sums[i] += addends[i];
    (i == 0 ? nonZero.dc : nonZero.ac) |= sums[i] != 0;
  }
  return nonZero;
}

}  // namespace quarvel
