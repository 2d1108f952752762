/*
 * Codes the symbols of a refinement slice through one set of routines for writing and reading.
 * When writing, the wanted values come from the macroblock's new levels; when reading, they are
 * placeholders, and the control flow follows only the values that Bins returns. Both directions
 * therefore take the same branches and contexts, provided that the macroblock state is kept equal
 * on both sides.
 */
#pragma once

#include <cstdlib>
#include <span>

#include "common/entropy/context_variables.h"
#include "common/refinement/refinement_mb.h"

namespace quarvel {

// ctxIdx of the refinement elements that look at the neighbours. `luma` and `flags` are the macroblock's own so far.
int lumaPatternCtxIdx(const RefinementMb& mb, int luma, int quadrant);
int chromaPatternCtxIdx(const RefinementMb& mb, int chroma);
int transformSizeCtxIdx(const RefinementMb& mb);
int codedBlockFlagCtxIdx(const RefinementMb& mb, uint32_t flags, const CoefficientList& list);

// The symbols of a refinement slice under CABAC, for both directions: each operation of `Bins` writes the value that it
// is given or reads one in its place, and returns what the stream holds.
template <class Bins>
class CabacRefinementSymbols {
 public:
  static constexpr bool kWrites = Bins::kWrites;
  static constexpr Lists8x8 kLists8x8 = Lists8x8::Whole;
  static constexpr bool kQueuesRefinements = false;

  explicit CabacRefinementSymbols(Bins& bins) : m_rcBins(bins) {}

  bool hasEnded() const { return m_rcBins.hasEnded(); }
  int64_t getWrittenBits() const { return m_rcBins.getWrittenBits(); }

  void codeSliceStart(std::span<RefinementMb* const>) {}
  void resetCodingState() {}
  void endRefinementMb() {}

  // Start 1 is coded as 0, start 2 as 1 0 and start 3 as 1 1.
  int codeChromaStartCycle(int start) { return m_rcBins.bypass(start > 1) ? 2 + m_rcBins.bypass(start > 2) : 1; }

  // Returns only what this layer adds. The luma contexts also see the quadrants of the quality so
  // far, so the caller has to merge the result.
  BlockPattern codePattern(const RefinementMb& mb) {
    const BlockPattern wanted = kWrites ? mb.newLevelPattern() : BlockPattern{};
    BlockPattern pattern;
    for (int block = 0; block < 4; ++block) {
      const int ctxIdx = lumaPatternCtxIdx(mb, mb.quality.pattern.luma | pattern.luma, block);
      pattern.luma |= m_rcBins.bin(ctxIdx, wanted.hasLuma(block)) << block;
    }
    // Chroma is a unary count that needs no closing bin once it reaches kChromaAc.
    while (pattern.chroma < BlockPattern::kChromaAc &&
           m_rcBins.bin(chromaPatternCtxIdx(mb, pattern.chroma + 1), wanted.chroma > pattern.chroma))
      ++pattern.chroma;
    return pattern;
  }

  bool codeTransformSize8x8Flag(const RefinementMb& mb) {
    return m_rcBins.bin(transformSizeCtxIdx(mb), mb.layer.transform8x8);
  }

  // As mb_qp_delta, but the first bin does not depend on the previous delta.
  int codeQpDelta(int codeNumber) {
    constexpr int kLongestCode = 4 * kMaxQp;
    int count = 0;
    // A unary code whose bins use context offsets 0, 2, then 3 for the rest. The hasEnded test
    // stops the loop when the stream gives out.
    while (m_rcBins.bin(ctx::kQpDelta + (count == 0 ? 0 : std::min(count + 1, 3)), count < codeNumber) && !hasEnded())
      if (++count == kLongestCode) m_rcBins.reject();
    return count;
  }

  uint32_t codeLumaFlags(const RefinementMb& mb, std::span<const CoefficientList> group) {
    uint32_t flags = 0;
    // Each flag is visible to the contexts of those after it, so the order of the group matters.
    // Only the new flags are returned.
    for (const CoefficientList& list : group)
      flags |= uint32_t{codeFlag(mb, mb.quality.codedFlags | flags, list)} << list.flagBit;
    return flags;
  }

  bool codeChromaFlag(const RefinementMb& mb, const CoefficientList& list) {
    return codeFlag(mb, mb.quality.codedFlags, list);
  }

  SignificanceStep codeSignificance(const RefinementMb& mb, const CoefficientList& list) {
    const IndexMask wanted = kWrites ? mb.newLevels(list) & list.pending : 0;
    // Before anything is found, the coded block flag already promises a level, so the end is not
    // asked for. Afterwards a bin of 1 says that no new level remains.
    if (list.found && m_rcBins.bin(lastCtxIdx(list.category, false, lastIndex(list.found)), wanted == 0)) return {};

    // The last open index needs no bin.
    IndexMask candidates = list.pendingOpen();
    int index = firstIndex(candidates);
    // Clears the lowest candidate before asking about it. With indices 2, 5 and 9 open and 5
    // wanted, the bins are 0 for 2 and 1 for 5; for 9 they are 0 and 0, and 9 is implied. At least
    // one index must be open.
    while ((candidates &= candidates - 1) &&
           !m_rcBins.bin(significantCtxIdx(list.category, false, index), wanted & indexBit(index)))
      index = firstIndex(candidates);
    return {index, codeLevel(list.category, mb.layer.levels[list.entries[index]])};
  }

  RefinementSymbol codeRefinement(RefinementSymbol symbol, int history) {
    // Every history has a pair of contexts: the first tells whether the level changes, the second
    // in which direction.
    const int ctxIdx = ctx::kRefinement + 2 * history;
    if (!m_rcBins.bin(ctxIdx, symbol != RefinementSymbol::Unchanged)) return RefinementSymbol::Unchanged;
    return m_rcBins.bin(ctxIdx + 1, symbol == RefinementSymbol::Inwards) ? RefinementSymbol::Inwards
                                                                         : RefinementSymbol::Outwards;
  }

 private:
  bool codeFlag(const RefinementMb& mb, uint32_t flags, const CoefficientList& list) {
    // newLevels is evaluated only when writing, since a reader does not know the levels yet.
    return m_rcBins.bin(codedBlockFlagCtxIdx(mb, flags, list), kWrites && mb.newLevels(list) != 0);
  }

  // The sign comes first, then whether the magnitude exceeds 1, then the rest less 2. Level -5 is
  // sign 1, bin 1 and suffix 3, which rebuilds as -(2 + 3). Zero cannot be coded, because
  // significance was settled before.
  int32_t codeLevel(BlockCategory category, int32_t level) {
    const int ctxIdx = residualContexts(category).level;
    const bool negative = m_rcBins.bypass(level < 0);
    int32_t magnitude = 1;
    if (m_rcBins.bin(ctxIdx + 1, std::abs(level) > 1))
      magnitude = 2 + m_rcBins.levelSuffix(ctxIdx + kLevelFurtherBins, std::abs(level) - 2);
    return negative ? -magnitude : magnitude;
  }

  Bins& m_rcBins;
};

}  // namespace quarvel
