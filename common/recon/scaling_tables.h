#pragma once

#include <array>
#include <cstdint>

namespace quarvel {

inline constexpr int kQpPeriod = 6;  // the step size doubles every six QPs
inline constexpr int kFlatWeight = 16;

// One factor for each coefficient of a block in raster order, by QP % 6.
template <int kCount>
using FactorTable = std::array<std::array<int32_t, kCount>, kQpPeriod>;

extern const FactorTable<16> kNormAdjust4x4;  // clause 8.5.9
extern const FactorTable<64> kNormAdjust8x8;
extern const FactorTable<16> kQuantFactors4x4;
extern const FactorTable<64> kQuantFactors8x8;

// A dequantised coefficient times its gain, shifted right by kForwardGainBits, is on the scale of the forward
// transform.
inline constexpr int kForwardGainBits = 6;
extern const std::array<int32_t, 16> kForwardGain4x4;
extern const std::array<int32_t, 64> kForwardGain8x8;

// A scaling matrix and the LevelScale factors that follow from it.
template <int kCount>
struct ScalingMatrix {
  alignas(32) FactorTable<kCount> levelScale{};
  std::array<uint8_t, kCount> weights{};
  bool flat = true;

  // `newWeights` is in raster order; null stands for the flat matrix.
  void assign(const uint8_t* newWeights);
};

}  // namespace quarvel
