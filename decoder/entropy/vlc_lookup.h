#pragma once

#include <array>
#include <cstdint>

#include "common/entropy/vlc_tables.h"
#include "common/io/bit_read_buffer.h"

namespace quarvel {

// Decodes a prefix code with one lookup, by its leading zeros and the `TailBits` bits after its first one.
template <int TailBits>
class VlcLookup {
 public:
  // Larger than every symbol.
  static constexpr int kNoSymbol = 255;

  // What is no code is long, so that one cut off by the end of the data leaves the reader dry.
  constexpr VlcLookup() { m_acEntries.fill({kNoSymbol, kMaxZeros + 1}); }

  constexpr void add(VlcCode code, int symbol) {
    if (code.length == 0) return;
    const int width = static_cast<int>(std::bit_width(code.value));
    const int row = (code.length - width) << TailBits;
    // A code of zeros alone takes every row from its own on.
    const int spare = TailBits + 1 - width;
    const int first = row + ((code.value << spare) & kTailMask);
    const int end = width == 0 ? kEntries : first + (1 << spare);
    for (int i = first; i < end; ++i) m_acEntries[i] = {static_cast<uint8_t>(symbol), code.length};
  }

  int read(BitReadBuffer& bits) const {
    const uint64_t window = bits.peekWindow();
    const int zeros = std::countl_zero(window | uint64_t{1} << (63 - kMaxZeros));
    const Entry entry = m_acEntries[(zeros << TailBits) + (window >> (63 - TailBits - zeros) & kTailMask)];
    bits.skip(entry.length);
    return entry.symbol;
  }

 private:
  static constexpr int kMaxZeros = 15;
  static constexpr int kTailMask = (1 << TailBits) - 1;
  static constexpr int kEntries = (kMaxZeros + 1) << TailBits;

  struct Entry {
    uint8_t symbol;
    uint8_t length;
  };

  std::array<Entry, kEntries> m_acEntries{};
};

// One lookup for each row of a table whose columns are the symbols.
template <int TailBits, size_t Rows, size_t Columns>
constexpr std::array<VlcLookup<TailBits>, Rows> makeLookups(const VlcCode (&codes)[Rows][Columns]) {
  std::array<VlcLookup<TailBits>, Rows> lookups;
  for (size_t row = 0; row < Rows; ++row) {
    for (size_t symbol = 0; symbol < Columns; ++symbol) lookups[row].add(codes[row][symbol], static_cast<int>(symbol));
  }
  return lookups;
}

}  // namespace quarvel
