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
  static constexpr bool kWhole8x8Blocks = true;
  static constexpr bool kQueuesRefinements = false;

  explicit CabacRefinementSymbols(Bins& bins) : m_rcBins(bins) {}

  bool hasEnded() const { return m_rcBins.hasEnded(); }
  int64_t getWrittenBits() const { return m_rcBins.getWrittenBits(); }

  void codeSliceStart(std::span<RefinementMb* const>) {}
  void startFragment() {}
  void endMacroblock() {}

  int codeChromaStart(int start) { return m_rcBins.bypass(start > 1) ? 2 + m_rcBins.bypass(start > 2) : 1; }

  BlockPattern codePattern(const RefinementMb& mb) {
    const BlockPattern wanted = kWrites ? mb.newLevelPattern() : BlockPattern{};
    BlockPattern pattern;
    for (int block = 0; block < 4; ++block) {
      const int ctxIdx = lumaPatternCtxIdx(mb, mb.quality.pattern.luma | pattern.luma, block);
      pattern.luma |= m_rcBins.bin(ctxIdx, wanted.hasLuma(block)) << block;
    }
    while (pattern.chroma < BlockPattern::kChromaAc &&
           m_rcBins.bin(chromaPatternCtxIdx(mb, pattern.chroma + 1), wanted.chroma > pattern.chroma))
      ++pattern.chroma;
    return pattern;
  }

  bool codeTransformSize(const RefinementMb& mb) {
    return m_rcBins.bin(transformSizeCtxIdx(mb), mb.layer.transform8x8);
  }

  int codeQpDelta(int delta) {
    constexpr int kLongestCode = 4 * kMaxQp;
    const int wanted = delta > 0 ? 2 * delta - 1 : -2 * delta;
    int mapped = 0;
    while (m_rcBins.bin(ctx::kQpDelta + (mapped == 0 ? 0 : std::min(mapped + 1, 3)), mapped < wanted) && !hasEnded())
      if (++mapped == kLongestCode) m_rcBins.reject();
    return mapped % 2 ? (mapped + 1) / 2 : -mapped / 2;
  }

  uint32_t codeLumaFlags(const RefinementMb& mb, std::span<const CoefficientList> group) {
    uint32_t flags = 0;
    for (const CoefficientList& list : group)
      flags |= uint32_t{codeFlag(mb, mb.quality.codedFlags | flags, list)} << list.flagBit;
    return flags;
  }

  bool codeChromaFlag(const RefinementMb& mb, const CoefficientList& list) {
    return codeFlag(mb, mb.quality.codedFlags, list);
  }

  SignificanceStep codeSignificance(const RefinementMb& mb, const CoefficientList& list) {
    const IndexMask wanted = kWrites ? mb.newLevels(list) & list.pending : 0;
    if (list.found && m_rcBins.bin(lastCtxIdx(list.category, false, lastIndex(list.found)), wanted == 0)) return {};

    // The last open index needs no bin.
    IndexMask candidates = list.pendingOpen();
    int index = firstIndex(candidates);
    while ((candidates &= candidates - 1) &&
           !m_rcBins.bin(significantCtxIdx(list.category, false, index), wanted & indexBit(index)))
      index = firstIndex(candidates);
    return {index, codeLevel(list.category, mb.layer.levels[list.entries[index]])};
  }

  RefinementSymbol codeRefinement(RefinementSymbol symbol, int history) {
    const int ctxIdx = ctx::kRefinement + 2 * history;
    if (!m_rcBins.bin(ctxIdx, symbol != RefinementSymbol::Unchanged)) return RefinementSymbol::Unchanged;
    return m_rcBins.bin(ctxIdx + 1, symbol == RefinementSymbol::Inwards) ? RefinementSymbol::Inwards
                                                                         : RefinementSymbol::Outwards;
  }

 private:
  bool codeFlag(const RefinementMb& mb, uint32_t flags, const CoefficientList& list) {
    return m_rcBins.bin(codedBlockFlagCtxIdx(mb, flags, list), kWrites && mb.newLevels(list) != 0);
  }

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
