#pragma once

#include <array>
#include <cstdint>
#include <span>

// Block numbering and partition shapes. Luma 4x4 blocks are numbered in raster order, 8x8 blocks ("quadrants") too.

namespace quarvel {

enum class MbMode : uint8_t {
  Skip = 0,  // P_Skip, B_Skip and B_Direct_16x16
  Inter16x16 = 1,
  Inter16x8 = 2,
  Inter8x16 = 3,
  Inter8x8 = 4,
  Inter8x8Ref0 = 5,
  IntraNxN = 6,
  Intra16x16 = 7,  // the first of 24: see intra16x16Mode()
  Pcm = 31,
  IntraBase = 36,  // I_BL
};

constexpr MbMode intra16x16Mode(int predictionMode, int chromaPattern, bool lumaCoded) {
  return static_cast<MbMode>(static_cast<int>(MbMode::Intra16x16) + predictionMode + 4 * chromaPattern +
                             (lumaCoded ? 12 : 0));
}

enum class BlockMode : uint8_t { Direct = 0, Sub8x8 = 8, Sub8x4 = 9, Sub4x8 = 10, Sub4x4 = 11 };

// Raster indices in decoding order. The table is its own inverse.
inline constexpr std::array<uint8_t, 16> kBlockOrder = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};

constexpr int blockX(int block) { return 4 * (block & 3); }  // in luma samples
constexpr int blockY(int block) { return block & 12; }
constexpr int quadrantOf(int block) { return ((block >> 2) & 2) | ((block >> 1) & 1); }
constexpr int firstBlockOf(int quadrant) { return ((quadrant & 2) << 2) | ((quadrant & 1) << 1); }
constexpr unsigned blockMaskOf(int quadrant) { return 0x33u << firstBlockOf(quadrant); }

// The neighbour that predicts a partition's vector when it has the same reference (clause 8.4.1.3).
enum class MvPrediction : uint8_t { Left, Above, AboveRight, Median };

struct Partition {
  uint8_t block = 0;  // the first 4x4 block
  uint8_t width = 4;  // in 4x4 blocks
  uint8_t height = 4;
  MvPrediction prediction = MvPrediction::Median;

  constexpr int x() const { return blockX(block); }
  constexpr int y() const { return blockY(block); }
  constexpr int lumaWidth() const { return 4 * width; }
  constexpr int lumaHeight() const { return 4 * height; }
  constexpr int quadrant() const { return quadrantOf(block); }
  constexpr unsigned blockMask() const { return ((1u << width) - 1) * (0x1111u >> (16 - 4 * height)) << block; }
};

inline constexpr Partition kWholeMb{};
inline constexpr Partition kPartitions16x8[] = {{0, 4, 2, MvPrediction::Above}, {8, 4, 2, MvPrediction::Left}};
inline constexpr Partition kPartitions8x16[] = {{0, 2, 4, MvPrediction::Left}, {2, 2, 4, MvPrediction::AboveRight}};
inline constexpr Partition kQuadrants[] = {{0, 2, 2}, {2, 2, 2}, {8, 2, 2}, {10, 2, 2}};

// The macroblock partitions of an inter mode; skip counts as 16x16.
constexpr std::span<const Partition> partitionsOf(MbMode mode) {
  switch (mode) {
    case MbMode::Inter16x8: return kPartitions16x8;
    case MbMode::Inter8x16: return kPartitions8x16;
    case MbMode::Inter8x8:
    case MbMode::Inter8x8Ref0: return kQuadrants;
    default: return {&kWholeMb, 1};
  }
}

namespace detail {

template <int Width, int Height>
inline constexpr auto kSubPartitions = [] {
  std::array<std::array<Partition, 4 / (Width * Height)>, 4> quadrants{};
  for (int quadrant = 0; quadrant < 4; ++quadrant) {
    auto next = quadrants[quadrant].begin();
    for (int y = 0; y < 2; y += Height) {
      for (int x = 0; x < 2; x += Width) {
        *next++ = {static_cast<uint8_t>(firstBlockOf(quadrant) + 4 * y + x), Width, Height};
      }
    }
  }
  return quadrants;
}();

}  // namespace detail

// The sub-partitions of a quadrant; direct counts as 8x8.
constexpr std::span<const Partition> partitionsOf(BlockMode mode, int quadrant) {
  switch (mode) {
    case BlockMode::Sub8x4: return detail::kSubPartitions<2, 1>[quadrant];
    case BlockMode::Sub4x8: return detail::kSubPartitions<1, 2>[quadrant];
    case BlockMode::Sub4x4: return detail::kSubPartitions<1, 1>[quadrant];
    default: return {&kQuadrants[quadrant], 1};
  }
}

}  // namespace quarvel
