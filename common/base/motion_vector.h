/*
 * Holds a vector as two 16-bit components, and a rectangle of such vectors. Operators compute in
 * int and narrow through the two-argument constructor, so they all wrap alike. Equality and the
 * zero test compare both components at once through their packed 32-bit image.
 */
#pragma once

#include <bit>
#include <cstdint>

#include "common/base/arithmetic.h"

namespace quarvel {

// In quarter luma samples. Arithmetic wraps at 16 bits.
struct alignas(4) MotionVector {
  int16_t x = 0;
  int16_t y = 0;

  constexpr MotionVector() = default;
  constexpr MotionVector(int horizontal, int vertical)
      : x(static_cast<int16_t>(horizontal)), y(static_cast<int16_t>(vertical)) {}

  // Two int16_t members fill the four bytes without padding, which bit_cast needs. Which component
  // lands in the low half depends on the byte order, so the value suits comparison rather than
  // arithmetic.
  constexpr uint32_t packed() const { return std::bit_cast<uint32_t>(*this); }
  constexpr bool isZero() const { return packed() == 0; }
  constexpr bool operator==(MotionVector other) const { return packed() == other.packed(); }
  constexpr MotionVector operator+(MotionVector other) const { return {x + other.x, y + other.y}; }
  constexpr MotionVector operator-(MotionVector other) const { return {x - other.x, y - other.y}; }
  constexpr MotionVector operator<<(int shift) const { return {x << shift, y << shift}; }
  constexpr MotionVector operator>>(int shift) const { return {x >> shift, y >> shift}; }

  // The division rounds towards zero, unlike operator>>: y = -3 gives -1, where a shift would give
  // -2. toFrame then yields -2, so odd values do not survive a round trip.
  constexpr MotionVector toField() const { return {x, y / 2}; }
  constexpr MotionVector toFrame() const { return {x, y * 2}; }

  // Temporal direct scaling by a DistScaleFactor (clause 8.4.1.2.3).
  constexpr MotionVector scaled(int factor) const { return {(factor * x + 128) >> 8, (factor * y + 128) >> 8}; }

  constexpr MotionVector clipTo(MotionVector minimum, MotionVector maximum) const {
    return {clip3(minimum.x, maximum.x, x), clip3(minimum.y, maximum.y, y)};
  }
};

// The vectors from one corner to the other, both corners included.
struct MotionVectorRange {
  MotionVector low;
  MotionVector high;

  constexpr bool contains(MotionVector mv) const {
    return mv.x >= low.x && mv.x <= high.x && mv.y >= low.y && mv.y <= high.y;
  }
  // Ranges that do not meet give a low above the high in some component, and contains then rejects
  // every vector.
  constexpr MotionVectorRange intersect(const MotionVectorRange& other) const {
    return {{std::max(low.x, other.low.x), std::max(low.y, other.low.y)},
            {std::min(high.x, other.high.x), std::min(high.y, other.high.y)}};
  }
  bool operator==(const MotionVectorRange&) const = default;
};

}  // namespace quarvel
