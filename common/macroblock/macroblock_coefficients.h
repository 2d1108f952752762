#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

namespace quarvel {

using Coefficient = int32_t;

// One value for each coefficient of a macroblock, in raster order inside each block.
struct alignas(32) CoefficientArray : std::array<Coefficient, 384> {
  static constexpr int kLumaCount = 256;

  Coefficient* luma4x4(int block) { return data() + 16 * block; }
  const Coefficient* luma4x4(int block) const { return data() + 16 * block; }
  Coefficient* luma8x8(int quadrant) { return data() + 64 * quadrant; }
  const Coefficient* luma8x8(int quadrant) const { return data() + 64 * quadrant; }

  // Blocks 0 to 3 are Cb, 4 to 7 are Cr; entry 0 of each is its DC.
  Coefficient* chroma(int block) { return data() + kLumaCount + 16 * block; }
  const Coefficient* chroma(int block) const { return data() + kLumaCount + 16 * block; }

  void clear() { fill(0); }

  // Adds another macroblock's values, shifted left (or, rounding, right for a negative shift). Sums wrap.
  void addScaled(const CoefficientArray& other, int lumaShift, int chromaShift);

  // A debugging aid: 24 rows of 16 values.
  void print(std::FILE* file) const;
};

struct MacroblockCoefficients {
  CoefficientArray m_aiLevels{};       // as in the stream
  CoefficientArray m_aiDequantized{};  // scaled, before the DC transforms; kept where a later stage needs them

  void clear() {
    m_aiLevels.clear();
    m_aiDequantized.clear();
  }
};

}  // namespace quarvel
