/*
 * Codes the syntax elements of a CAVLC refinement slice through one set of functions, which write
 * or read depending on `Bits`. codeSliceStart comes first, since it settles the tables and pattern
 * runs that the macroblock calls rely on. codeSignificance steps from one new coefficient of a
 * list to the next and sends the magnitudes, packed by NewMagnitudes, when the list is done;
 * RefinementSymbolGrouper handles the coefficients known before. The counts that steer the codes
 * adapt to what has been coded, so both directions must make the same calls in the same order.
 */
#pragma once

#include <cstdlib>
#include <span>
#include <vector>

#include "common/refinement/refinement_mb.h"
#include "common/refinement/refinement_vlc_codes.h"
#include "common/refinement/vlc_pattern_runs.h"
#include "common/refinement/vlc_table_vectors.h"

namespace quarvel {

// Codes the refinement symbols of a macroblock's cycle in threes, with the table that recent symbols favour.
class RefinementSymbolGrouper {
 public:
  // A writer learns all symbols of the macroblock's cycle before it codes the first.
  void queue(RefinementSymbol symbol) { m_aeSymbols.push_back(symbol); }

  template <class Bits>
  RefinementSymbol code(Bits& bits) {
    // The first of three calls codes the whole group, and the next two take their symbol from the
    // vector. A short last group is filled up with Unchanged. Outwards, Unchanged, Inwards gives
    // index 9 * 1 + 3 * 0 + 2 = 11.
    if (m_uiNext % 3 == 0) {
      m_aeSymbols.resize(std::max(m_aeSymbols.size(), m_uiNext + 3), RefinementSymbol::Unchanged);
      const std::span<RefinementSymbol> group = std::span(m_aeSymbols).subspan(m_uiNext, 3);
      int index = 0;
      for (const RefinementSymbol symbol : group) index = 3 * index + static_cast<int>(symbol);
      index = codePrefix(bits, index, kSymbolGroupCodes[m_iTable]);
      for (int i = 2; i >= 0; --i, index /= 3) {
        group[i] = static_cast<RefinementSymbol>(index % 3);
        ++m_aiCounts[index % 3];
      }
    }
    return m_aeSymbols[m_uiNext++];
  }

  // The table changes here and not within a macroblock. Filler symbols have been counted too,
  // alike in both directions, and halving the counts lets older macroblocks fade.
  void endMacroblock() {
    if (m_uiNext == 0) return;
    const auto [unchanged, outwards, inwards] = m_aiCounts;
    m_iTable = unchanged >= 2 * (outwards + inwards) && outwards >= 2 * inwards ? 0 : 1;
    for (int& count : m_aiCounts) count /= 2;
    m_aeSymbols.clear();
    m_uiNext = 0;
  }

 private:
  std::vector<RefinementSymbol> m_aeSymbols;
  size_t m_uiNext = 0;
  std::array<int, 3> m_aiCounts = {};
  int m_iTable = 0;
};

// The magnitudes of the new coefficients of a list, which follow its last run.
class NewMagnitudes {
 public:
  void add(int32_t level) { m_aiMagnitudes[m_iCount++] = std::abs(level); }
  int operator[](int i) const { return m_aiMagnitudes[i]; }

  // 0 if all are 1; else one number for how many are larger, and for the largest.
  int getSummary() const {
    const auto all = std::span(m_aiMagnitudes).first(m_iCount);
    const int large = static_cast<int>(std::ranges::count_if(all, [](int magnitude) { return magnitude > 1; }));
    if (large == 0) return 0;
    const int largest = std::ranges::max(all);
    // With n magnitudes, a largest of 2 or 3 takes the numbers 1 to 2n, and a larger one those
    // above. Magnitudes 1, 3, 2 have two above 1 and largest 3, so 1 + 2 * 1 + 1 = 4; 5, 1, 1
    // gives 1 + 3 * 3 + 0 = 10.
    return 1 + (largest < 4 ? 2 * (large - 1) + largest - 2 : (largest - 2) * m_iCount + large - 1);
  }

  // What a summary above 0 leaves open.
  template <class Bits>
  void code(Bits& bits, int summary) {
    const int value = summary - 1;
    const bool small = value < 2 * m_iCount;
    const int largest = 2 + (small ? value % 2 : value / m_iCount);
    int large = 1 + (small ? value / 2 : value % m_iCount);

    // No flag is needed once all that remain must be large, or none may be. For 1, 3, 2 one flag
    // is coded, and the other two follow from the count.
    std::array<bool, 16> isLarge = {};
    for (int i = 0, left = large; left > 0; left -= isLarge[i++])
      isLarge[i] = left == m_iCount - i || bits.flag(m_aiMagnitudes[i] > 1);
    bool largestSeen = false;
    for (int i = 0; i < m_iCount; ++i) {
      if (!isLarge[i]) continue;
      // If none before it has reached the largest, the last large one must be it and costs no
      // bits.
      m_aiMagnitudes[i] = --large == 0 && !largestSeen ? largest : 2 + codeUnary(bits, m_aiMagnitudes[i] - 2, true);
      largestSeen |= m_aiMagnitudes[i] == largest;
    }
  }

 private:
  std::array<int, 16> m_aiMagnitudes = {};
  int m_iCount = 0;
};

// The symbols of a refinement slice under CAVLC, for both directions (see refinement_vlc_codes.h for `Bits`).
template <class Bits>
class VlcRefinementSymbols {
 public:
  static constexpr bool kWrites = Bits::kWrites;
  static constexpr Lists8x8 kLists8x8 = Lists8x8::Interleaved;
  static constexpr bool kQueuesRefinements = kWrites;

  explicit VlcRefinementSymbols(Bits& bits) : m_rcBits(bits), m_cPatternRuns(bits) {}

  bool hasEnded() const { return m_rcBits.hasEnded(); }
  int64_t getWrittenBits() const { return m_rcBits.getWrittenBits(); }

  void codeSliceStart(std::span<RefinementMb* const> mbs) {
    if constexpr (kWrites) m_cVectors = chooseVlcTableVectors(mbs);
    codeTableVector(m_rcBits, m_cVectors.lumaEnd);
    // Entry 0 is fixed in both directions, so the coded chroma vector has 15 entries and a top
    // value of 14.
    m_cVectors.chromaEnd[0] = 15;
    codeTableVector(m_rcBits, std::span(m_cVectors.chromaEnd).subspan(1));
    codeSelectorVector(m_rcBits, m_cVectors.codeTypes);
    m_cPatternRuns.codeSliceStart(mbs);
  }
  void resetCodingState() { m_cGrouper = {}; }
  void endRefinementMb() { m_cGrouper.endMacroblock(); }

  // Starts 1, 2 and 3 are coded as 0, 10 and 11.
  int codeChromaStartCycle(int start) { return 1 + codeUnary(m_rcBits, start - 1, true, 2); }
  BlockPattern codePattern(const RefinementMb& mb) { return m_cPatternRuns.codePattern(mb); }
  bool codeTransformSize8x8Flag(const RefinementMb& mb) { return m_rcBits.flag(mb.layer.transform8x8); }
  int codeQpDelta(int codeNumber) { return codeExpGolomb(m_rcBits, codeNumber); }

  // The four flags are inverted while ones prevail, and get a variable-length code while one value clearly does.
  uint32_t codeLumaFlags(const RefinementMb& mb, std::span<const CoefficientList> group) {
    constexpr int kRescaleAbove = 512;
    const int inversion = m_aiFlagCounts[1] > m_aiFlagCounts[0] ? 15 : 0;
    const bool skewed = std::ranges::max(m_aiFlagCounts) >= 2 * std::ranges::min(m_aiFlagCounts);
    int word = 0;
    for (const CoefficientList& list : group) word = 2 * word + (kWrites && mb.newLevels(list) != 0);
    // The first list holds the top bit. Flags 1, 1, 0, 1 make 13, which the inversion turns into
    // 2, code word 101.
    word ^= inversion;
    word = inversion ^ (skewed ? codePrefix(m_rcBits, word, kFlagGroupCodes) : codeFixed(m_rcBits, word, 4));

    uint32_t flags = 0;
    for (int i = 0; i < 4; ++i) {
      const uint32_t flag = (word >> (3 - i)) & 1;
      flags |= flag << group[i].flagBit;
      ++m_aiFlagCounts[flag];
    }
    if (m_aiFlagCounts[0] + m_aiFlagCounts[1] > kRescaleAbove)
      for (int& count : m_aiFlagCounts) count /= 2;
    return flags;
  }

  bool codeChromaFlag(const RefinementMb& mb, const CoefficientList& list) {
    return m_rcBits.flag(kWrites && mb.newLevels(list) != 0);
  }

  // One code word gives the zeros before the next new coefficient or, once the list has one, its end. Values beyond the
  // possible runs end the list too, and carry the summary of its magnitudes.
  SignificanceStep codeSignificance(RefinementMb& mb, const CoefficientList& list) {
    const IndexMask candidates = list.pendingOpen();
    const int room = std::popcount(candidates);
    const IndexMask significantBefore = (~list.open | list.found) & indicesBelow(firstIndex(candidates));
    // The code depends on the scan position after the last significant coefficient, known or
    // found, that precedes the next candidate.
    const int position = firstScanPosition(list.category) + lastIndex(significantBefore) + 1;
    const int type = m_cVectors.codeTypes[position];
    const int rank = (list.isChroma() ? m_cVectors.chromaEnd : m_cVectors.lumaEnd)[position];
    // A list may not end before it has a new coefficient, so until then the end word lies past all
    // runs and is rejected. Later it ranks among them: with room 5 and end 2, words 0 and 1 mean
    // that many zeros, 2 is the end, 3 to 5 mean 2 to 4 zeros, and 6 ends the list with summary 1.
    const int end = list.found ? std::min(rank, room) : room;

    const int word = codeRun(m_rcBits, kWrites ? wordOfStep(mb, list, end) : 0, type);
    if (word == end || word > room) {
      if (!list.found) m_rcBits.reject();
      if (list.found && word > room) codeMagnitudes(mb, list, list.found, word - room);
      return {};
    }
    IndexMask rest = candidates;
    for (int zeros = word - (word > end); zeros > 0; --zeros) rest &= rest - 1;
    const int index = firstIndex(rest);
    int32_t& level = mb.layer.levels[list.entries[index]];
    // A reader takes 1 as the magnitude until a summary raises it.
    if (const bool negative = m_rcBits.flag(level < 0); !kWrites) level = negative ? -1 : 1;
    // With the last candidate taken, no end word will follow to carry the summary, so it is sent
    // here. list.found lacks the new index still, hence the union.
    if (std::has_single_bit(rest)) {
      const IndexMask found = list.found | rest;
      const int summary = codeRun(m_rcBits, magnitudesOf(mb, list, found).getSummary(), type);
      if (summary > 0) codeMagnitudes(mb, list, found, summary);
    }
    return {index, level};
  }

  void queueRefinementSymbol(RefinementSymbol symbol) { m_cGrouper.queue(symbol); }
  // The arguments go unused: a writer codes what it has queued, in that order.
  RefinementSymbol codeRefinement(RefinementSymbol, int) { return m_cGrouper.code(m_rcBits); }

 private:
  static int wordOfStep(const RefinementMb& mb, const CoefficientList& list, int end) {
    const IndexMask candidates = list.pendingOpen();
    if (const IndexMask wanted = mb.newLevels(list) & list.pending) {
      const int zeros = std::popcount(candidates & indicesBelow(firstIndex(wanted)));
      return zeros + (zeros >= end);
    }
    const int summary = magnitudesOf(mb, list, list.found).getSummary();
    return summary > 0 ? std::popcount(candidates) + summary : end;
  }

  static NewMagnitudes magnitudesOf(const RefinementMb& mb, const CoefficientList& list, IndexMask found) {
    NewMagnitudes magnitudes;
    for (; found; found &= found - 1) magnitudes.add(mb.layer.levels[list.entries[firstIndex(found)]]);
    return magnitudes;
  }

  void codeMagnitudes(RefinementMb& mb, const CoefficientList& list, IndexMask found, int summary) {
    NewMagnitudes magnitudes = magnitudesOf(mb, list, found);
    magnitudes.code(m_rcBits, summary);
    // Once the data has ended or proved bad, the levels keep what they had.
    if (hasEnded()) return;
    for (int i = 0; found; found &= found - 1, ++i) {
      int32_t& level = mb.layer.levels[list.entries[firstIndex(found)]];
      level = level < 0 ? -magnitudes[i] : magnitudes[i];
    }
  }

  Bits& m_rcBits;
  VlcTableVectors m_cVectors;
  VlcPatternRuns<Bits> m_cPatternRuns;
  RefinementSymbolGrouper m_cGrouper;
  std::array<int, 2> m_aiFlagCounts = {};
};

}  // namespace quarvel
