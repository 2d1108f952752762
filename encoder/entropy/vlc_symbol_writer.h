/*
 * Turns macroblock symbols into CAVLC bits. The base class holds the element logic and calls the
 * private coders here through the derived type. A residual list is first gathered from its last
 * level to its first, then sent as coeff_token, signs and levels, and runs of zeros. The one state
 * carried between macroblocks is the count of skipped ones not yet written, so codeMbSkip has to
 * come before a macroblock's other symbols and finishSlice after the last macroblock.
 */
#pragma once

#include <array>
#include <bit>
#include <cstdlib>

#include "common/entropy/vlc_elements.h"
#include "encoder/entropy/level_mask.h"

namespace quarvel {

// Writes the slice data of one CAVLC slice into a BufferBitWriter, or measures it with a CountingBitWriter.
template <class Bits>
class VlcSymbolWriter : public VlcElements<VlcSymbolWriter<Bits>> {
 public:
  static constexpr bool kReading = false;

  // Only a pointer is kept, so the output must outlive the writer.
  explicit VlcSymbolWriter(Bits& output) : m_pcOutput(&output) {}

  int getWrittenBits() const { return m_pcOutput->getWrittenBits(); }

  bool codeMbSkip(const MacroblockNeighbourhood&, PairMember, bool skip) {
    // A run is written by the coded macroblock that ends it. Two skipped ones and a coded one give
    // ue(2); a coded one straight after another gives ue(0).
    if (!skip) m_pcOutput->writeUe(m_uiSkipRun);
    m_uiSkipRun = skip ? m_uiSkipRun + 1 : 0;
    return skip;
  }
  // CAVLC slice data has no such flag.
  void writeEndOfSliceFlag(bool) {}
  void finishSlice() {
    // Skipped macroblocks at the slice's end have no coded one after them to send their run.
    if (m_uiSkipRun > 0) m_pcOutput->writeUe(m_uiSkipRun);
  }

  template <class Block>
  static uint64_t findNonZero(MacroblockRecord& mb, Block block) {
    return findNonZeroLevels<Block::kCategory>(block.getLevels(mb), mb.m_bField);
  }

  void codePcmSamples(MacroblockRecord& mb, const VideoFormat& format) {
    m_pcOutput->alignWithZeros();
    forEachPcmSample(mb, format, [&](Coefficient sample, int bitDepth) { m_pcOutput->writeBits(sample, bitDepth); });
  }

 private:
  friend VlcElements<VlcSymbolWriter>;

  // The non-zero levels of a list and their places in it, the last one first.
  struct NonZeroLevels {
    explicit NonZeroLevels(const LevelList& list) {
      // The extra bit caps the count of trailing ones. Read from the last, the levels 1, -1, 3 set
      // bit 2, so two ones trail; for four levels of magnitude 1 only the extra bit is set, and
      // the result is kMaxTrailingOnes.
      unsigned larger = 1 << kMaxTrailingOnes;  // a bit for each level that ends the trailing ones
      for (unsigned rest = list.nonZero; rest != 0; ++count) {
        // The highest set bit is the last level left. The loop condition keeps zero away from
        // __builtin_clz, whose result would be undefined.
        positions[count] = 31 ^ __builtin_clz(rest);
        rest ^= 1u << positions[count];
        values[count] = list.levels[list.scan[positions[count]]];
        larger |= unsigned{std::abs(values[count]) > 1} << count;
      }
      // With fewer levels than the cap, all of them may be ones, so the count limits the result
      // too.
      trailingOnes = std::min(__builtin_ctz(larger), count);
    }

    int count = 0;
    int trailingOnes;
    std::array<int, 16> values;
    std::array<int, 16> positions;
  };

  unsigned codeBits(unsigned value, int count) {
    m_pcOutput->writeBits(value, count);
    return value;
  }
  unsigned codeUe(unsigned value) {
    m_pcOutput->writeUe(value);
    return value;
  }
  int codeSe(int value) {
    m_pcOutput->writeSe(value);
    return value;
  }
  void writeCode(VlcCode code) { m_pcOutput->writeBits(code.value, code.length); }

  // Clause 9.2.
  template <BlockCategory Category>
  int codeLevels(const LevelList& list) {
    const NonZeroLevels levels(list);
    writeCoeffToken(list.ncClass, levels);
    // For an empty list the coeff_token says everything.
    if (levels.count > 0) writeResidualBlock<Category>(levels);
    return levels.count;
  }

  void writeCoeffToken(int ncClass, const NonZeroLevels& levels) {
    writeCode(kCoeffTokenCodes[ncClass][levels.count][levels.trailingOnes]);
  }

  template <BlockCategory Category>
  void writeResidualBlock(const NonZeroLevels& levels) {
    writeLevels(levels);
    // A full list has no room for zeros, so no runs are sent.
    if (levels.count < coefficientCount(Category)) writeRuns(levels, Category == BlockCategory::ChromaDc);
  }

  void writeLevels(const NonZeroLevels& levels) {
    const int trailingOnes = levels.trailingOnes;
    for (int i = 0; i < trailingOnes; ++i) m_pcOutput->writeBits(levels.values[i] < 0, 1);
    int suffixLength = firstSuffixLength(levels.count, trailingOnes);
    int excluded = trailingOnes < kMaxTrailingOnes ? 2 : 0;  // the first level is then known not to be 1 or -1
    for (int i = trailingOnes; i < levels.count; ++i, excluded = 0) {
      const int magnitude = std::abs(levels.values[i]);
      // Even codes are positive levels and odd ones negative. A first level of -3 after fewer than
      // the maximum of trailing ones gives 6 - 2 + 1 - 2 = 3; later levels have nothing excluded,
      // so -3 gives 5.
      writeLevel(2 * magnitude - 2 + (levels.values[i] < 0) - excluded, suffixLength);
      suffixLength = nextSuffixLength(suffixLength, magnitude);
    }
  }

  // Clause 9.2.2.1. Each code is zeros, a one and a suffix.
  void writeLevel(unsigned levelCode, int suffixLength) {
    const unsigned prefix = levelCode >> suffixLength;
    const unsigned firstEscape = suffixLength == 0 ? 30 : 15u << suffixLength;
    if (prefix < (suffixLength == 0 ? 14 : 15)) [[likely]] {
      const unsigned marker = 1u << suffixLength;
      // Zeros and marker go out in one call. Code 5 with a suffix length of 1 has prefix 2 and
      // becomes 0011: two zeros, the one, and the suffix bit 1.
      m_pcOutput->writeBits(marker | (levelCode & (marker - 1)), static_cast<int>(prefix) + 1 + suffixLength);
    } else if (levelCode < firstEscape) {
      // Reached only with a suffix length of 0, for codes 14 to 29: 14 zeros, a one and 4 suffix
      // bits make 19.
      m_pcOutput->writeBits(16 | (levelCode - 14), 19);
    } else {
      // Adding 4096 makes the top bit of the number the code's one. The first 4096 escapes have 13
      // bits behind 15 zeros; the next 4096 have 14 bits behind 16.
      const unsigned escape = levelCode - firstEscape + 4096;
      const int length = static_cast<int>(std::bit_width(escape));
      m_pcOutput->writeBits(0, length + 2);
      m_pcOutput->writeBits(escape, length);
    }
  }

  void writeRuns(const NonZeroLevels& levels, bool chromaDc) {
    // Counts the zeros before the last level. Levels at positions 0, 2 and 5 give 5 + 1 - 3 = 3,
    // then runs of 2 and 1.
    int zerosLeft = levels.positions[0] + 1 - levels.count;
    writeCode(chromaDc ? kChromaDcTotalZerosCodes[levels.count - 1][zerosLeft]
                       : kTotalZerosCodes[levels.count - 1][zerosLeft]);
    // Once no zeros are left the other runs are known to be 0, and the run before the first level
    // is whatever remains, so neither is sent.
    for (int i = 1; i < levels.count && zerosLeft > 0; ++i) {
      const int run = levels.positions[i - 1] - levels.positions[i] - 1;
      writeCode(kRunBeforeCodes[runBeforeTable(zerosLeft)][run]);
      zerosLeft -= run;
    }
  }

  Bits* m_pcOutput;
  unsigned m_uiSkipRun = 0;
};

}  // namespace quarvel
