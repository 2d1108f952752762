/*
 * Decodes CAVLC residual blocks and PCM samples from the bit buffer. A block is read in the order
 * that the stream fixes: the token with the numbers of levels and trailing ones, the levels from
 * the highest frequency down, then the zeros, from which the scan positions follow. The lookups
 * for the prefix codes are built at compile time.
 */
#include "decoder/entropy/vlc_symbol_reader.h"

#include "decoder/entropy/level_range.h"
#include "decoder/entropy/vlc_lookup.h"

namespace quarvel {
namespace {

// The symbol is 4 * TotalCoeff + TrailingOnes.
constexpr auto kCoeffTokens = [] {
  std::array<VlcLookup<5>, std::size(kCoeffTokenCodes)> lookups;
  for (size_t column = 0; column < lookups.size(); ++column) {
    for (int symbol = 0; symbol < 4 * 17; ++symbol) {
      // Symbol 13 is entry [3][1]: three levels, one of them a trailing one.
      lookups[column].add(kCoeffTokenCodes[column][symbol / 4][symbol % 4], symbol);
    }
  }
  return lookups;
}();
constexpr auto kTotalZeros = makeLookups<2>(kTotalZerosCodes);
constexpr auto kChromaDcTotalZeros = makeLookups<2>(kChromaDcTotalZerosCodes);
constexpr auto kRunsBefore = makeLookups<2>(kRunBeforeCodes);

// Its code is larger than that of any allowed level, and still fits the bit window.
constexpr int kMaxLevelPrefix = 27;

// Clause 9.2.2.1.
int readLevelCode(BitReadBuffer& bits, int suffixLength) {
  const uint64_t window = bits.peekWindow();
  const int prefix = std::countl_zero(window | uint64_t{1} << (63 - kMaxLevelPrefix));
  int suffixSize = suffixLength;
  int base = prefix << suffixLength;
  if (prefix >= 15) [[unlikely]] {
    suffixSize = prefix - 3;
    // The ranges join without a gap. For suffixLength 0, prefix 15 has 12 suffix bits and starts
    // at 30 + 4096 - 4096 = 30, so it ends at 4125; prefix 16 has 13 bits and starts at 30 + 8192
    // - 4096 = 4126.
    base = (suffixLength == 0 ? 30 : 15 << suffixLength) + (1 << suffixSize) - 4096;
  } else if (prefix == 14 && suffixLength == 0) [[unlikely]] {
    suffixSize = 4;
  }
  const int length = prefix + 1 + suffixSize;
  bits.skip(length);
  return base + static_cast<int>(window >> (64 - length) & ((1u << suffixSize) - 1));
}

// The last level of the list comes first. False for a level that is out of range.
bool readLevels(BitReadBuffer& bits, std::span<int, 16> values, int count, int trailingOnes, int maxMagnitude) {
  const uint64_t signs = bits.peekWindow();
  // All three signs are decoded at once, but only `trailingOnes` bits are consumed. Surplus values
  // are overwritten below or lie beyond `count`.
  for (int i = 0; i < kMaxTrailingOnes; ++i) values[i] = 1 - 2 * static_cast<int>(signs >> (63 - i) & 1);
  bits.skip(trailingOnes);

  int suffixLength = firstSuffixLength(count, trailingOnes);
  int excluded = trailingOnes < kMaxTrailingOnes ? 2 : 0;  // the first level is then known not to be 1 or -1
  for (int i = trailingOnes; i < count; ++i, excluded = 0) {
    const int levelCode = readLevelCode(bits, suffixLength) + excluded;
    // Even codes are positive and odd ones negative: 4 gives 3, while 5 gives magnitude 3 and sign
    // -1, hence (3 ^ -1) + 1 = -3.
    const int magnitude = (levelCode >> 1) + 1, sign = -(levelCode & 1);
    if (magnitude > maxMagnitude) return false;
    values[i] = (magnitude ^ sign) - sign;
    suffixLength = nextSuffixLength(suffixLength, magnitude);
  }
  return true;
}

// Reads the runs of zeros and stores the levels between them. False when they do not fit the list.
bool placeLevels(BitReadBuffer& bits, std::span<const int> values, const LevelList& list, int size) {
  const int count = static_cast<int>(values.size());
  const auto* totalZeros = list.ncClass == kChromaDcNcClass ? kChromaDcTotalZeros.data() : kTotalZeros.data();
  // A full block has no room for zeros, so no total is coded for it.
  int zerosLeft = count < size ? totalZeros[count - 1].read(bits) : 0;
  int position = count + zerosLeft - 1;
  if (position >= size) return false;
  list.levels[list.scan[position]] = values[0];
  for (int i = 1; i < count; ++i) {
    const int run = zerosLeft > 0 ? kRunsBefore[runBeforeTable(zerosLeft)].read(bits) : 0;
    // Before each store `position` equals the levels still to come plus `zerosLeft`, so this check
    // keeps it from going negative. It also rejects kNoSymbol, which is larger than any run.
    if (run > zerosLeft) return false;
    zerosLeft -= run;
    position -= run + 1;
    list.levels[list.scan[position]] = values[i];
  }
  return true;
}

}  // namespace

VlcSymbolReader::VlcSymbolReader(const BitReadBuffer& bits, const SliceHeader& header)
    : m_cBits(bits), m_iMaxMagnitude(getMaxLevelMagnitude(header)) {}

void VlcSymbolReader::codePcmSamples(MacroblockRecord& mb, const VideoFormat& format) {
  m_cBits.skipToByteBoundary();
  forEachPcmSample(mb, format, [&](Coefficient& sample, int depth) { sample = static_cast<int>(m_cBits.get(depth)); });
}

// Clause 9.2.
int VlcSymbolReader::readResidualBlock(const LevelList& list, int size) {
  const int token = kCoeffTokens[list.ncClass].read(m_cBits);
  const int count = token / 4;
  if (count == 0) return 0;
  // A code without a symbol reads as 255 and so as 63 levels, which a block of 16 turns away here
  // before `values` is filled.
  if (count > size) return kInvalidBlock;
  std::array<int, 16> values;
  const bool valid = readLevels(m_cBits, values, count, token % 4, m_iMaxMagnitude) &&
                     placeLevels(m_cBits, std::span(values).first(count), list, size);
  return valid ? count : kInvalidBlock;
}

}  // namespace quarvel
