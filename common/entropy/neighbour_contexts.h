#pragma once

#include <array>
#include <cstdint>

#include "common/entropy/vlc_tables.h"
#include "common/macroblock/macroblock_neighbourhood.h"

// What the entropy coders derive from the left and upper neighbours: ctxIdxInc (clause 9.3.3.1.1) and nC (clause
// 9.2.1). The sentinel's fields give the term of an unavailable neighbour wherever no test is made.

namespace quarvel {

template <class Condition>
int countNeighbours(const MacroblockNeighbourhood& nb, Condition condition) {
  return int{condition(nb.getLeftMb())} + int{condition(nb.getAboveMb())};
}

inline int getFieldCtxInc(const MacroblockNeighbourhood& nb) {
  return nb.getLeftPair().m_bField + nb.getAbovePair().m_bField;
}

// One macroblock of the current MBAFF pair, with the field flag that is known or inferred when its skip flag is coded.
struct PairMember {
  bool bottom = false;
  bool field = false;
};

// Outside MBAFF frames `member` is not read.
inline int getSkipCtxInc(const MacroblockNeighbourhood& nb, PairMember member) {
  const MacroblockRecord* left = &nb.getLeftPair();
  const MacroblockRecord* above = &nb.getAbovePair();
  if (nb.isMbaff()) {
    if (member.bottom && left->m_bField == member.field) left = nb.getBottomOf(left);
    if (member.bottom && !member.field) {
      above = nb.isTopMb() ? &nb.getCurrent() : &nb.getPartner();
    } else if (member.bottom || !member.field || !above->m_bField) {
      above = nb.getBottomOf(above);
    }
  }
  return !left->m_bSkip + !above->m_bSkip;
}

// The context of residual_prediction_flag follows from the macroblock itself; the last two serve motion refinement.
enum class ResidualPredictionContext { BaseMode, OwnMotion, OverResidual, OverNoResidual };

inline int getBaseModeCtxInc(const MacroblockNeighbourhood& nb) {
  return countNeighbours(nb, [](const MacroblockRecord& mb) { return !mb.m_bBaseMode; });
}

inline int getIntraMbTypeCtxInc(const MacroblockNeighbourhood& nb) {
  return countNeighbours(nb, [](const MacroblockRecord& mb) {
    return MacroblockNeighbourhood::isAvailable(mb) && (mb.m_bBaseMode || !mb.isIntraNxN());
  });
}

inline int getBMbTypeCtxInc(const MacroblockNeighbourhood& nb) {
  return countNeighbours(nb, [](const MacroblockRecord& mb) { return mb.m_bBaseMode || !mb.isSkipOrDirect(); });
}

inline int getTransform8x8CtxInc(const MacroblockNeighbourhood& nb) {
  return countNeighbours(nb, [](const MacroblockRecord& mb) { return mb.m_cSent.transform8x8; });
}

inline int getIntraChromaCtxInc(const MacroblockNeighbourhood& nb) {
  return countNeighbours(nb, [](const MacroblockRecord& mb) { return mb.m_cSent.intraChromaModeNotDc; });
}

inline int getRefIdxCtxInc(const MacroblockNeighbourhood& nb, int list, int block) {
  const auto exceedsFirst = [&](NeighbourBlock at) {
    // To a frame macroblock, the first two indices of a field neighbour are both the first frame.
    const bool countsFields = at.record->m_bField && !nb.getCurrent().m_bField;
    return at.record->m_cSent.refIdx[list][quadrantOf(at.block)] > int{countsFields};
  };
  return exceedsFirst(nb.getLeft4x4(block)) + 2 * exceedsFirst(nb.getAbove4x4(block));
}

// For the horizontal and the vertical component.
inline std::array<int, 2> getMvdCtxIncs(const MacroblockNeighbourhood& nb, int list, int block) {
  int x = 0, y = 0;
  for (const NeighbourBlock at : {nb.getLeft4x4(block), nb.getAbove4x4(block)}) {
    const SentSyntax::MvdMagnitudes& magnitudes = at.record->m_cSent.mvd[list][at.block];
    x += magnitudes[0];
    y += nb.isMbaff() ? magnitudes[1] << at.record->m_bField >> nb.getCurrent().m_bField : magnitudes[1];
  }
  return {(x > 2) + (x > 32), (y > 2) + (y > 32)};
}

// The contexts of coded_block_pattern. `cbpOf` gives the pattern of an available neighbour.
class CbpContexts {
 public:
  template <class CbpOf>
  CbpContexts(const MacroblockNeighbourhood& nb, CbpOf cbpOf) {
    constexpr int kUnavailable = 15;  // all luma and no chroma
    const auto patternOf = [&](const MacroblockRecord& mb) {
      return nb.isAvailable(mb) ? int{cbpOf(mb)} : kUnavailable;
    };
    const NeighbourBlock upperLeft = nb.getLeft4x4(0), lowerLeft = nb.getLeft4x4(8);
    const int left = patternOf(*upperLeft.record), above = patternOf(nb.getAboveMb());
    m_iLeftLuma = (left >> quadrantOf(upperLeft.block) & 1) |
                  (patternOf(*lowerLeft.record) >> quadrantOf(lowerLeft.block) & 1) << 2;
    m_iAboveLuma = above >> 2 & 3;
    m_iLeftChroma = left >> 4;
    m_iAboveChroma = above >> 4;
  }

  // `ownCbp` holds the bits of the quadrants before this one.
  int getLumaCtxInc(int ownCbp, int quadrant) const {
    const int left = m_iLeftLuma | (ownCbp & 5) << 1, above = m_iAboveLuma | (ownCbp & 3) << 2;
    return (~left >> quadrant & 1) + 2 * (~above >> quadrant & 1);
  }
  int getChromaDcCtxInc() const { return (m_iLeftChroma != 0) + 2 * (m_iAboveChroma != 0); }
  int getChromaAcCtxInc() const { return (m_iLeftChroma == 2) + 2 * (m_iAboveChroma == 2); }

 private:
  int m_iLeftLuma;  // each neighbouring quadrant's bit, in the place of the quadrant that it touches
  int m_iAboveLuma;
  int m_iLeftChroma;
  int m_iAboveChroma;
};

// The contexts of coded_block_flag, by the bits of MacroblockModeInfo::m_uiCodedBlockFlags. `flagsOf` gives the flags
// of an available neighbour.
class CbfContexts {
 public:
  CbfContexts() = default;

  template <class FlagsOf>
  CbfContexts(const MacroblockNeighbourhood& nb, FlagsOf flagsOf) {
    const uint32_t unavailable = nb.getCurrent().isIntra() && !nb.getCurrent().m_bBaseMode ? ~0u : 0u;
    const auto flags = [&](const MacroblockRecord& mb) { return nb.isAvailable(mb) ? flagsOf(mb) : unavailable; };
    const uint32_t left = flags(nb.getLeftMb()), above = flags(nb.getAboveMb());
    m_uiAbove = (above >> 12 & kLumaTopRow) | (above >> 2 & kChromaTopRows) | (above & kDcBlocks);
    m_uiLeft = left & kDcBlocks;
    if (!nb.isMbaff()) {
      m_uiLeft |= (left >> 3 & kLumaLeftColumn) | (left >> 1 & kChromaLeftColumns);
      return;
    }
    for (int block = 0; block < 16; block += 4) {
      const NeighbourBlock at = nb.getLeft4x4(block);
      m_uiLeft |= (flags(*at.record) >> at.block & 1) << block;
      if (block % 8 == 0) m_uiLeft |= (flags(*at.record) >> quadrantOf(at.block) & kFirstChroma) << quadrantOf(block);
    }
  }

  // The left block's flag, plus twice the upper one's.
  int getCbfCtxInc(uint32_t ownFlags, int bit) const {
    if (bit >= kCbfChromaDc) return combine(m_uiLeft, m_uiAbove, bit);
    const uint32_t left = m_uiLeft | (ownFlags << 1 & ~(kLumaLeftColumn | kChromaLeftColumns));
    return combine(left, m_uiAbove | (bit < kCbfChromaAc ? ownFlags << 4 : (ownFlags & kChromaTopRows) << 2), bit);
  }

 private:
  static constexpr uint32_t kLumaTopRow = 0x000F;
  static constexpr uint32_t kLumaLeftColumn = 0x1111;
  static constexpr uint32_t kFirstChroma = 0x11u << kCbfChromaAc;
  static constexpr uint32_t kChromaTopRows = 0x33u << kCbfChromaAc;
  static constexpr uint32_t kChromaLeftColumns = 0x55u << kCbfChromaAc;
  static constexpr uint32_t kDcBlocks = 7u << kCbfChromaDc;

  static int combine(uint32_t left, uint32_t above, int bit) { return (left >> bit & 1) + 2 * (above >> bit & 1); }

  // Each neighbouring block's flag, in the place of the block that it touches.
  uint32_t m_uiLeft = 0;
  uint32_t m_uiAbove = 0;
};

// `left` and `above` name entries of MacroblockRecord::m_auiCoeffCounts. The counts are averaged only when both blocks
// are available; the sentinel's are 0.
inline int predictNcClass(NeighbourBlock left, NeighbourBlock above) {
  const int sum = left.record->m_auiCoeffCounts[left.block] + above.record->m_auiCoeffCounts[above.block];
  const int both =
      int{MacroblockNeighbourhood::isAvailable(*left.record)} & MacroblockNeighbourhood::isAvailable(*above.record);
  return ncClass((sum + both) >> both);
}

inline int getLumaNcClass(const MacroblockNeighbourhood& nb, int block) {
  return predictNcClass(nb.getLeft4x4(block), nb.getAbove4x4(block));
}

// `block` is 0 to 3 for Cb and 4 to 7 for Cr.
inline int getChromaNcClass(const MacroblockNeighbourhood& nb, int block) {
  const int lumaBlock = firstBlockOf(block & 3), first = kCbfChromaAc + (block & 4);
  const NeighbourBlock left = nb.getLeft4x4(lumaBlock), above = nb.getAbove4x4(lumaBlock);
  return predictNcClass({left.record, first + quadrantOf(left.block)}, {above.record, first + quadrantOf(above.block)});
}

}  // namespace quarvel
