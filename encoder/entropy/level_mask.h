/*
 * Builds a bit mask of the non-zero levels of a block in coded order. For most categories it tests
 * sixteen levels at a time in raster order and then reorders the mask through tables, one byte per
 * lookup. The DC categories follow their scan directly.
 */
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

#include "common/entropy/block_category.h"
#include "common/macroblock/macroblock_coefficients.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace quarvel {
namespace detail {

// Bit i tells whether levels[i] is not zero.
inline unsigned findNonZeroAmong16(const Coefficient* levels) {
#ifdef __SSE2__
  const auto load = [=](int i) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels) + i); };
  // The packs saturate, so a non-zero level stays non-zero as a byte; plain truncation would turn
  // 256 into 0.
  const __m128i bytes = _mm_packs_epi16(_mm_packs_epi32(load(0), load(1)), _mm_packs_epi32(load(2), load(3)));
  // The comparison marks the zeros, so the mask is inverted.
  return _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())) ^ 0xFFFF;
#else
  unsigned mask = 0;
  for (int i = 0; i < 16; ++i) mask |= unsigned{levels[i] != 0} << i;
  return mask;
#endif
}

// For each byte of a mask in raster order, the same bits in scan order.
template <size_t Size>
class MaskPermutation {
 public:
  constexpr explicit MaskPermutation(const std::array<uint8_t, Size>& inverseScan) {
    for (size_t byte = 0; byte < Size / 8; ++byte) {
      for (unsigned bits = 1; bits < 256; ++bits) {
        const Mask lowest = Mask{1} << inverseScan[8 * byte + __builtin_ctz(bits)];
        // Clearing the lowest set bit gives a smaller index that is already filled: entry 6 is
        // entry 4 plus the scan position of bit 1. Entry 0 stays empty.
        m_aauiMasks[byte][bits] = m_aauiMasks[byte][bits & (bits - 1)] | lowest;
      }
    }
  }

  uint64_t findNonZero(const Coefficient* levels) const {
    uint64_t mask = 0;
    for (size_t i = 0; i < Size; i += 16) {
      const unsigned raster = findNonZeroAmong16(levels + i);
      // The two bytes cover different scan positions, so their masks can simply be combined.
      mask |= m_aauiMasks[i / 8][raster & 255] | m_aauiMasks[i / 8 + 1][raster >> 8];
    }
    return mask;
  }

 private:
  using Mask = std::conditional_t<Size == 16, uint16_t, uint64_t>;

  // The tables take 1 KB for a 4x4 scan and 16 KB for an 8x8 scan.
  std::array<std::array<Mask, 256>, Size / 8> m_aauiMasks{};
};

// For frames and for fields.
extern const std::array<MaskPermutation<16>, 2> kPermutations4x4;
extern const std::array<MaskPermutation<64>, 2> kPermutations8x8;

}  // namespace detail

// Bit i tells whether the i-th coded level of a block is not zero.
template <BlockCategory Category>
uint64_t findNonZeroLevels(const Coefficient* levels, bool field) {
  if constexpr (Category == BlockCategory::Luma8x8) {
    return detail::kPermutations8x8[field].findNonZero(levels);
  } else if constexpr (Category == BlockCategory::LumaDc || Category == BlockCategory::ChromaDc) {
    const uint8_t* scan = codedScan(Category, field);
    uint64_t mask = 0;
    for (int i = 0; i < coefficientCount(Category); ++i) mask |= uint64_t{levels[scan[i]] != 0} << i;
    return mask;
  } else {
    // The shift drops positions that the category does not code, so that bit 0 is its first coded
    // level: with a first position of 1, binary 1010 becomes 101.
    return detail::kPermutations4x4[field].findNonZero(levels) >> firstScanPosition(Category);
  }
}

}  // namespace quarvel
