#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <span>
#include <string_view>

namespace quarvel {

// The variable-length codes of refinement slices, each described once for both directions.
//
// `Bits::flag(value)` writes the value or reads a bit in its place, and returns what the stream holds;
// a reader ignores the values handed to the functions below. `Bits::reject()` marks the data as bad,
// and `Bits::hasEnded()` is true once a reader has run dry or met bad data.

struct PrefixCode {
  uint16_t bits = 0;
  uint8_t length = 0;

  consteval PrefixCode(const char* text) {
    for (const char digit : std::string_view(text)) {
      bits = static_cast<uint16_t>(2 * bits + (digit - '0'));
      ++length;
    }
  }
};

// The coded-block flags of an 8x8 block, when zeros prevail.
inline constexpr std::array<PrefixCode, 16> kFlagGroupCodes = {
    "0",    "100",    "101",     "11100",    "1100",    "11101",    "111100",    "11111100",
    "1101", "111101", "1111100", "11111101", "1111101", "11111110", "111111110", "111111111"};

// Three refinement symbols, by 9 * first + 3 * second + third. Table 0 suits a large share of zeros.
inline constexpr std::array<std::array<PrefixCode, 27>, 2> kSymbolGroupCodes = {{
    {"1",          "0011",       "00101",        "011",          "000101",       "00000101",    "00100",
     "0000101",    "000000101",  "010",          "000100",       "00000100",     "000011",      "000000100",
     "0000000011", "0000100",    "0000000010",   "000000000011", "00011",        "0000011",     "000000011",
     "00000011",   "0000000001", "000000000010", "000000010",    "000000000001", "000000000000"},
    {"1",    "00111",   "00110",   "0111",   "0001001",  "0001000",  "0110",   "0000111",  "001001",
     "0101", "0000110", "0000101", "001000", "00000111", "00000110", "000111", "00000101", "00000100",
     "0100", "0000100", "000110",  "000101", "00000011", "00000010", "00101",  "00000001", "00000000"},
}};

inline constexpr int kRunCodeTypes = 5;

// No sound stream comes near it; it keeps the arithmetic on counts from overflowing.
inline constexpr int kLongestUnaryCode = 1 << 20;

template <class Bits>
int codeFixed(Bits& bits, int value, int length) {
  int coded = 0;
  for (int bit = length - 1; bit >= 0; --bit) coded = 2 * coded + bits.flag((value >> bit) & 1);
  return coded;
}

// `value` copies of `digit`, closed by the other digit unless `maximum` is reached.
template <class Bits>
int codeUnary(Bits& bits, int value, bool digit, int maximum = kLongestUnaryCode) {
  int count = 0;
  while (count < maximum && bits.flag((count < value) == digit) == digit && !bits.hasEnded()) ++count;
  return count;
}

template <class Bits>
int codeExpGolomb(Bits& bits, int value) {
  constexpr int kLongestPrefix = 24;
  const int length = codeUnary(bits, std::bit_width(static_cast<unsigned>(value + 1)) - 1, false, kLongestPrefix);
  if (length == kLongestPrefix) bits.reject();
  return (1 << length) - 1 + codeFixed(bits, value + 1, length);
}

// Every table is complete, so a reader always finds an entry.
template <class Bits>
int codePrefix(Bits& bits, int index, std::span<const PrefixCode> table) {
  if constexpr (Bits::kWrites) {
    codeFixed(bits, table[index].bits, table[index].length);
    return index;
  } else {
    for (int word = 0, length = 1;; ++length) {
      word = 2 * word + bits.flag(false);
      const auto match =
          std::ranges::find_if(table, [&](PrefixCode code) { return code.length == length && code.bits == word; });
      if (match != table.end()) return static_cast<int>(match - table.begin());
    }
  }
}

template <class Bits>
int codeRunInPairs(Bits& bits, int value) {
  const int pairs = codeUnary(bits, value / 2, false);
  return 2 * pairs + !bits.flag(value % 2 == 0);
}

template <class Bits>
int codeRunInTriples(Bits& bits, int value) {
  for (int start = 0; start < kLongestUnaryCode && !bits.hasEnded(); start += 3) {
    const int digits = codeFixed(bits, std::max(3 - (value - start), 0), 2);
    if (digits != 0) return start + 3 - digits;
  }
  return 0;
}

template <class Bits>
int codeRun(Bits& bits, int value, int type) {
  switch (type) {
    case 0: return codeUnary(bits, value, false);
    case 1: return codeRunInPairs(bits, value);
    case 2: return codeRunInTriples(bits, value);
    case 3: return bits.flag(value == 0) ? 0 : 1 + codeRunInTriples(bits, value - 1);
    default: return bits.flag(value == 0) ? 0 : 1 + codeRunInPairs(bits, value - 1);
  }
}

// The Golomb code with parameter 2, in which an odd remainder takes a second bit.
template <class Bits>
int codeGolomb2(Bits& bits, int value) {
  const int quotient = codeUnary(bits, value / 2, true);
  return 2 * quotient + (bits.flag(value % 2 != 0) ? 1 + bits.flag(false) : 0);
}

// Entries that never increase: up to three leading ones of the usual top value, one in full, then the
// number of entries on each value down from it.
template <class Bits>
void codeTableVector(Bits& bits, std::span<int> entries) {
  constexpr int kMostLeading = 3;
  const int size = static_cast<int>(entries.size());
  const auto countEqual = [&](int from, int value) {
    return static_cast<int>(std::find_if(entries.begin() + from, entries.end(), [&](int e) { return e != value; }) -
                            entries.begin() - from);
  };
  const int leading = std::min(countEqual(0, size - 1), kMostLeading);
  int filled = (codeUnary(bits, leading == 0 ? kMostLeading : leading - 1, true, kMostLeading) + 1) % 4;
  std::fill_n(entries.begin(), filled, size - 1);
  int value = entries[filled] = codeGolomb2(bits, entries[filled]);
  for (++filled; value > 0 && filled < size && !bits.hasEnded(); --value) {
    const int count = codeUnary(bits, countEqual(filled, value), true);
    if (count > size - filled) return bits.reject();
    std::fill_n(entries.begin() + filled, count, value);
    filled += count;
  }
  std::fill(entries.begin() + filled, entries.end(), 0);
}

template <class Bits>
void codeSelectorVector(Bits& bits, std::array<int, 16>& types) {
  int last = 15;
  while (last > 0 && types[last] == 0) --last;
  last = codeFixed(bits, last, 4);
  for (int i = 0; i <= last; ++i) types[i] = codeUnary(bits, types[i], false, kRunCodeTypes - 1);
}

}  // namespace quarvel
