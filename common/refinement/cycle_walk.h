#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <vector>

#include "common/base/video_format.h"
#include "common/io/buffer_bit_writer.h"
#include "common/refinement/cycle_table.h"
#include "common/refinement/refinement_mb.h"

namespace quarvel {

// What the walk covers, and the choices of the slice header that shape it.
struct RefinementSlice {
  std::vector<RefinementMb*> mbs;  // in coding order
  std::vector<int> cycleLengths;
  int chromaStart = 0;  // the writer's choice
  int qp = 0;
  int qpBdOffset = 0;
  bool separateChroma = false;
  bool cycleAligned = false;  // each cycle is a fragment of its own
  bool refinesMotion = false;
};

// Where a writer stops short of the end.
struct WalkLimits {
  static constexpr int64_t kNone = std::numeric_limits<int64_t>::max();

  int64_t coefficients = kNone;  // counted down; the walk stops once it is negative
  int64_t bits = kNone;          // a value of the symbol writer's bit count
};

// The order of the symbols of a progressive-refinement slice, for the encoder and the decoder alike. Each cycle visits
// every macroblock and takes its lists up to the cycle's scan positions. `Symbols` writes what the macroblocks' layers
// hold, or reads it into them; a symbol that the data ends in is dropped.
template <class Symbols>
class CycleWalk {
 public:
  // Codes the motion of an inter macroblock; a reader notes the outcome in its layer.
  using MotionCoder = std::function<void(RefinementMb&)>;

  CycleWalk(Symbols& symbols, const RefinementSlice& slice, WalkLimits& limits, MotionCoder codeMotion)
      : m_rcSymbols(symbols),
        m_rcSlice(slice),
        m_cCodeMotion(std::move(codeMotion)),
        m_rcLimits(limits),
        m_iQp(slice.qp) {}

  void codeSliceStart() {
    m_rcSymbols.codeSliceStart(m_rcSlice.mbs);
    m_acCycles = m_rcSlice.separateChroma ? buildSeparatedVectorTable(m_rcSlice.cycleLengths)
                                          : buildVectorTable(m_rcSlice.cycleLengths,
                                                             m_rcSymbols.codeChromaStartCycle(m_rcSlice.chromaStart));
  }

  // False if a limit or the end of the data came first. After a limit, another call goes on where this one stopped.
  bool codeCycle() {
    for (; m_uiNextMb < m_rcSlice.mbs.size(); ++m_uiNextMb)
      if (!codeMacroblock(*m_rcSlice.mbs[m_uiNextMb], m_acCycles[m_uiCycle])) return false;
    m_uiNextMb = 0;
    ++m_uiCycle;
    return true;
  }

  bool isFinished() const { return m_uiCycle == m_acCycles.size(); }
  // Separate chroma starts on a byte boundary.
  bool isBeforeSeparateChroma() const { return m_rcSlice.separateChroma && m_uiCycle + 1 == m_acCycles.size(); }

 private:
  static IndexMask reachOf(const Cycle& cycle, const CoefficientList& list) {
    switch (list.category) {
      case BlockCategory::Luma8x8: return indicesBelow(4 * (cycle.lastLuma + 1));
      case BlockCategory::ChromaDc: return indicesBelow(cycle.lastChromaDc + 1);
      case BlockCategory::ChromaAc: return indicesBelow(cycle.lastChromaAc);
      default: return indicesBelow(cycle.lastLuma + 1);
    }
  }

  bool codeMacroblock(RefinementMb& mb, const Cycle& cycle) {
    if (!mb.layer.headerCoded && !codeMbHeader(mb)) return false;
    if constexpr (Symbols::kQueuesRefinements) {
      if (!m_bInsideMb) queueRefinements(mb, cycle);
    }
    m_bInsideMb = true;
    for (CoefficientList& list : mb.layer.getLists())
      if (!codeList(mb, list, reachOf(cycle, list))) return false;
    m_bInsideMb = false;
    m_rcSymbols.endRefinementMb();
    return true;
  }

  bool codeMbHeader(RefinementMb& mb) {
    MbLayer& layer = mb.layer;
    if (m_rcSlice.refinesMotion && !mb.intra) {
      m_cCodeMotion(mb);
      layer.motionCoded = !m_rcSymbols.hasEnded();
    }
    const BlockPattern before = mb.quality.pattern;
    layer.pattern = m_rcSymbols.codePattern(mb);
    const BlockPattern pattern = {before.luma | layer.pattern.luma, std::max(before.chroma, layer.pattern.chroma)};

    const bool sendsTransform = pattern.luma != 0 && !mb.isTransformSettled();
    layer.transform8x8 = sendsTransform ? m_rcSymbols.codeTransformSize8x8Flag(mb) : mb.settledTransform8x8();
    const bool sendsQp = !pattern.isEmpty() && !mb.isQpSettled();
    if (sendsQp) layer.qp = codeQp(layer.qp);

    mb.buildLists(Symbols::kLists8x8);
    const uint32_t lumaFlags = codeLumaFlags(mb);
    if (m_rcSymbols.hasEnded()) return false;

    mb.quality.pattern = pattern;
    mb.quality.transformSettled = sendsTransform || mb.isTransformSettled();
    mb.quality.transform8x8 = layer.transform8x8;
    mb.quality.qpSettled = sendsQp || mb.isQpSettled();
    layer.headerCoded = true;
    m_rcLimits.coefficients -= updateMbState(layer, lumaFlags);
    return true;
  }

  int codeQp(int qp) {
    const int codeNumber = m_rcSymbols.codeQpDelta(static_cast<int>(signedCodeNumber(qp - m_iQp)));
    const int delta = codeNumber % 2 ? (codeNumber + 1) / 2 : -codeNumber / 2;
    const int range = kMaxQp + 1 + m_rcSlice.qpBdOffset;
    return m_iQp = ((m_iQp + delta + m_rcSlice.qpBdOffset) % range + range) % range - m_rcSlice.qpBdOffset;
  }

  // A whole 8x8 block has no flag: its bit of the pattern stands for it.
  uint32_t codeLumaFlags(RefinementMb& mb) {
    const std::span<const CoefficientList> lists = mb.layer.getLists();
    const bool whole = lists.front().category == BlockCategory::Luma8x8;
    uint32_t flags = 0;
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
      if (!mb.layer.pattern.hasLuma(quadrant)) continue;
      flags |= whole ? blockMaskOf(quadrant) : m_rcSymbols.codeLumaFlags(mb, lists.subspan(4 * quadrant, 4));
      if (!whole) mb.quality.codedFlags |= flags;
    }
    return flags;
  }

  // Settles the open coefficients of the lists that the header declares to have no new levels, and counts them.
  static int updateMbState(MbLayer& layer, uint32_t lumaFlags) {
    const auto mayHaveLevels = [&](const CoefficientList& list) {
      switch (list.category) {
        case BlockCategory::ChromaDc: return layer.pattern.chroma >= BlockPattern::kChromaDc;
        case BlockCategory::ChromaAc: return layer.pattern.chroma >= BlockPattern::kChromaAc;
        default: return ((lumaFlags >> list.flagBit) & 1) != 0;
      }
    };
    int count = 0;
    for (CoefficientList& list : layer.getLists())
      if (!mayHaveLevels(list)) count += markReached(list, list.open);
    return count;
  }

  static int markReached(CoefficientList& list, IndexMask indices) {
    const int count = std::popcount(list.pending & indices);
    list.pending &= ~indices;
    return count;
  }

  void queueRefinements(const RefinementMb& mb, const Cycle& cycle) {
    for (const CoefficientList& list : mb.layer.getLists())
      for (IndexMask due = list.pendingKnown() & reachOf(cycle, list); due; due &= due - 1)
        m_rcSymbols.queueRefinementSymbol(mb.symbolAt(list.entries[firstIndex(due)]));
  }

  // The size limit may stop 8x8 and chroma AC blocks at any position, and the others only at their end.
  bool codeList(RefinementMb& mb, CoefficientList& list, IndexMask reach) {
    const bool stopsAnywhere = list.category == BlockCategory::Luma8x8 || list.category == BlockCategory::ChromaAc;
    while (const IndexMask due = list.pending & reach) {
      const int index = firstIndex(due);
      const IndexMask reached =
          list.open & indexBit(index) ? codeSignificance(mb, list) : codeRefinement(mb, list, index);
      if (m_rcSymbols.hasEnded()) return false;
      m_rcLimits.coefficients -= markReached(list, reached);
      if (m_rcLimits.coefficients < 0 || (stopsAnywhere && isFull())) return false;
    }
    return !isFull();
  }

  bool isFull() const {
    if constexpr (Symbols::kWrites)
      return m_rcLimits.bits != WalkLimits::kNone && m_rcSymbols.getWrittenBits() >= m_rcLimits.bits;
    return false;
  }

  // These two return the indices that they settle.
  IndexMask codeSignificance(RefinementMb& mb, CoefficientList& list) {
    if (list.isChroma() && list.found == 0) {
      if (!m_rcSymbols.codeChromaFlag(mb, list)) return list.open;
      mb.quality.codedFlags |= 1u << list.flagBit;
    }
    if (list.category == BlockCategory::Luma8x8) mb.quality.codedFlags |= blockMaskOf(list.quadrant());
    const SignificanceStep step = m_rcSymbols.codeSignificance(mb, list);
    if (step.endsList() || m_rcSymbols.hasEnded()) return list.open;
    mb.layer.levels[list.entries[step.index]] = step.level;
    list.found |= indexBit(step.index);
    mb.quality.history[list.entries[step.index]] = 1;
    return list.open & indicesBelow(step.index + 1);
  }

  IndexMask codeRefinement(RefinementMb& mb, const CoefficientList& list, int index) {
    const int entry = list.entries[index];
    uint8_t& history = mb.quality.history[entry];
    const RefinementSymbol symbol = m_rcSymbols.codeRefinement(mb.symbolAt(entry), history);
    history = static_cast<uint8_t>(4 * history + static_cast<int>(symbol));
    if (symbol != RefinementSymbol::Unchanged)
      mb.layer.levels[entry] = (symbol == RefinementSymbol::Outwards) == (mb.quality.known[entry] > 0) ? 1 : -1;
    return indexBit(index);
  }

  Symbols& m_rcSymbols;
  const RefinementSlice& m_rcSlice;
  MotionCoder m_cCodeMotion;
  WalkLimits& m_rcLimits;
  std::vector<Cycle> m_acCycles;
  size_t m_uiCycle = 0;
  size_t m_uiNextMb = 0;
  bool m_bInsideMb = false;  // a limit has stopped the walk after the macroblock's symbols were queued
  int m_iQp;
};

}  // namespace quarvel
