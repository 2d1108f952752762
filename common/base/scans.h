/*
 * Tables that lead from a coefficient's scan index to its raster position and back, for both block
 * sizes and for frame and field order. The forward tables are written out, and the inverse ones
 * are computed from them at compile time, so a change to a forward table carries over to its
 * inverse.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quarvel {

// Coefficient scans (H.264 clauses 8.5.6 and 8.5.7): the raster position of each scan index.
using Scan4x4 = std::array<uint8_t, 16>;
using Scan8x8 = std::array<uint8_t, 64>;

// A zigzag along the diagonals: index 2 is raster position 4, the first column of the second row.
inline constexpr Scan4x4 kFrameScan4x4 = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};
// Descends faster than the frame scan: position 12, in the last row, comes at index 4 here and at
// index 9 there.
inline constexpr Scan4x4 kFieldScan4x4 = {0, 4, 1, 8, 12, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};

inline constexpr Scan8x8 kFrameScan8x8 = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                          12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                          35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                          58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
// Here too the columns come early: position 56, in the last row, has index 12, against 35 in the
// frame scan.
inline constexpr Scan8x8 kFieldScan8x8 = {0,  8,  16, 1,  9,  24, 32, 17, 2,  25, 40, 48, 56, 33, 10, 3,
                                          18, 41, 49, 57, 26, 11, 4,  19, 34, 42, 50, 58, 27, 12, 5,  20,
                                          35, 43, 51, 59, 28, 13, 6,  21, 36, 44, 52, 60, 29, 14, 22, 37,
                                          45, 53, 61, 30, 7,  15, 38, 46, 54, 62, 23, 31, 39, 47, 55, 63};

// The scan index of each raster position.
template <size_t N>
constexpr std::array<uint8_t, N> invertScan(const std::array<uint8_t, N>& scan) {
  std::array<uint8_t, N> inverse{};
  // Needs a permutation of 0 to N - 1: a repeated position would keep its last index and leave
  // some other entry at 0. In the 4x4 frame scan, scan[3] = 8 sets inverse[8] = 3.
  for (size_t i = 0; i < N; ++i) inverse[scan[i]] = static_cast<uint8_t>(i);
  return inverse;
}

inline constexpr Scan4x4 kInverseFrameScan4x4 = invertScan(kFrameScan4x4);
inline constexpr Scan4x4 kInverseFieldScan4x4 = invertScan(kFieldScan4x4);
inline constexpr Scan8x8 kInverseFrameScan8x8 = invertScan(kFrameScan8x8);
inline constexpr Scan8x8 kInverseFieldScan8x8 = invertScan(kFieldScan8x8);

constexpr const Scan4x4& scan4x4(bool field) { return field ? kFieldScan4x4 : kFrameScan4x4; }
constexpr const Scan8x8& scan8x8(bool field) { return field ? kFieldScan8x8 : kFrameScan8x8; }

}  // namespace quarvel
