/*
 * Adds the coefficients of one macroblock to another's with separate luma and chroma scaling, and
 * prints them.
 */
#include "common/macroblock/macroblock_coefficients.h"

namespace quarvel {
namespace {

void addShifted(Coefficient* sums, const Coefficient* values, int count, int shift) {
  if (shift >= 0) {
    for (int i = 0; i < count; ++i) {
      // Shifting as unsigned keeps negative values defined and lets the sum wrap.
      sums[i] = static_cast<Coefficient>(sums[i] + (static_cast<uint32_t>(values[i]) << shift));
    }
    return;
  }
  // Half of the divisor, so halves round up: for shift -2, 6 gives (6 + 2) >> 2 = 2 and -6 gives
  // -1. The 64-bit type keeps the addition from overflowing.
  const int64_t rounding = int64_t{1} << (-shift - 1);
  for (int i = 0; i < count; ++i) sums[i] = static_cast<Coefficient>(sums[i] + ((values[i] + rounding) >> -shift));
}

}  // namespace

void CoefficientArray::addScaled(const CoefficientArray& other, int lumaShift, int chromaShift) {
  addShifted(data(), other.data(), kLumaCount, lumaShift);
  addShifted(chroma(0), other.chroma(0), static_cast<int>(size()) - kLumaCount, chromaShift);
}

void CoefficientArray::print(std::FILE* file) const {
  for (unsigned i = 0; i < size(); ++i) {
    std::fprintf(file, "[%2u][%2u]=%5d\t%s", i / 16, i % 16, (*this)[i], i % 16 == 15 ? "\n" : "");
  }
}

}  // namespace quarvel
