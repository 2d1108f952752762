#pragma once

#include <bit>

namespace quarvel {

struct BlockSize {
  int width;
  int height;

  constexpr BlockSize halved() const { return {width >> 1, height >> 1}; }
};

// Kernels exist for each of the widths 2, 4, 8 and 16.
inline constexpr int kBlockWidths = 4;
constexpr int widthIndex(int width) { return std::countr_zero(static_cast<unsigned>(width)) - 1; }

}  // namespace quarvel
