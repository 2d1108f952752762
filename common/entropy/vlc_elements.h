#pragma once

#include <array>

#include "common/entropy/neighbour_contexts.h"
#include "common/entropy/residual_block.h"
#include "common/entropy/vlc_tables.h"

namespace quarvel {

// The levels that one coeff_token covers. An 8x8 block is sent as four such lists, which take its levels in turn.
struct LevelList {
  Coefficient* levels;
  const uint8_t* scan;
  int ncClass;
  unsigned nonZero;  // for a writer: a bit for each place that holds a level
};

// The Exp-Golomb forms of the macroblock layer and the table choice of its CAVLC blocks, for both directions.
// Every operation takes the value to write, which a reader ignores, and returns the value that is in the stream.
// `Coder` supplies codeBits, codeUe, codeSe, findNonZero and codeLevels.
template <class Coder>
class VlcElements {
 public:
  using Neighbourhood = MacroblockNeighbourhood;

  static constexpr bool kHasInter8x8Ref0 = true;

  bool codeFieldDecodingFlag(const Neighbourhood&, bool value) { return flag(value); }
  bool codeBaseModeFlag(const Neighbourhood&, bool value) { return flag(value); }
  bool codeIntraBlFlag(bool value) { return flag(value); }
  bool codeMotionPredFlag(int /*list*/, bool value) { return flag(value); }
  bool codeResidualPredictionFlag(ResidualPredictionContext, bool value) { return flag(value); }
  bool codeSmoothedRefFlag(bool value) { return flag(value); }
  bool codeTransformSize8x8Flag(const Neighbourhood&, bool value) { return flag(value); }
  unsigned codeMbType(const Neighbourhood&, int type) { return coder().codeUe(type); }
  unsigned codeSubMbType(const Neighbourhood&, int type) { return coder().codeUe(type); }
  unsigned codeIntraChromaPredMode(const Neighbourhood&, int mode) { return coder().codeUe(mode); }
  int codeMbQpDelta(int delta) { return coder().codeSe(delta); }
  void omitMbQpDelta() {}

  // -1 stands for prev_intra_pred_mode_flag.
  int codeIntraPredMode(int remainder) {
    return flag(remainder < 0) ? -1 : static_cast<int>(coder().codeBits(remainder, 3));
  }

  unsigned codeRefIdx(const Neighbourhood& nb, int list, const Partition&, int refIdx) {
    return nb.getNumActiveRefs(list) == 2 ? !flag(refIdx == 0) : coder().codeUe(refIdx);
  }

  std::array<int, 2> codeMvd(const Neighbourhood&, int /*list*/, const Partition&, MotionVector mvd) {
    return {coder().codeSe(mvd.x), coder().codeSe(mvd.y)};
  }

  // kCbpValues for a code that has no pattern.
  unsigned codeCodedBlockPattern(const Neighbourhood& nb, int cbp) {
    const bool intra = nb.getCurrent().isIntra() && !nb.getCurrent().m_bBaseMode;
    const unsigned codeNum = coder().codeUe(kCodeNumOfCbp[intra][cbp]);
    return codeNum < kCbpValues ? kCbpOfCodeNum[intra][codeNum] : kCbpValues;
  }

  void startResidual(const Neighbourhood&) {}

  template <class Block>
  int codeBlock(const Neighbourhood& nb, Block block) {
    MacroblockRecord& mb = nb.getCurrent();
    constexpr bool kChromaDc = Block::kCategory == BlockCategory::ChromaDc;
    const int column =
        kChromaDc ? kChromaDcNcClass : (Block::kChroma ? getChromaNcClass : getLumaNcClass)(nb, block.index);
    const auto nonZero = static_cast<unsigned>(Coder::findNonZero(mb, block));
    const LevelList list = {block.getLevels(mb), codedScan(Block::kCategory, mb.m_bField), column, nonZero};
    const int count = coder().template codeLevels<Block::kCategory>(list);
    if (block.getFlagBit() < kCbfChromaDc) mb.m_auiCoeffCounts[block.getFlagBit()] = static_cast<uint8_t>(count);
    return count;
  }

  int codeBlock(const Neighbourhood& nb, Luma8x8Block block) {
    MacroblockRecord& mb = nb.getCurrent();
    const uint64_t nonZero = Coder::findNonZero(mb, block);
    int total = 0;
    for (int i = 0; i < 4; ++i) {
      const int block4x4 = kBlockOrder[4 * block.index + i];
      const LevelList list = {block.getLevels(mb), kInterleavedScans[mb.m_bField][i].data(),
                              getLumaNcClass(nb, block4x4), everyFourthBit(nonZero >> i)};
      const int count = coder().template codeLevels<BlockCategory::Luma4x4>(list);
      if (count == kInvalidBlock) return kInvalidBlock;
      mb.m_auiCoeffCounts[block4x4] = static_cast<uint8_t>(count);
      total += count;
    }
    return total;
  }

 private:
  // The four lists of an 8x8 block, for frames and for fields.
  static constexpr auto kInterleavedScans = [] {
    std::array<std::array<Scan4x4, 4>, 2> scans{};
    for (int field = 0; field < 2; ++field) {
      for (int i = 0; i < 64; ++i) scans[field][i % 4][i / 4] = scan8x8(field)[i];
    }
    return scans;
  }();

  // Bits 0, 4, 8 and so on, packed together.
  static constexpr unsigned everyFourthBit(uint64_t bits) {
    bits &= 0x1111111111111111;
    bits = (bits | bits >> 3) & 0x0303030303030303;
    bits = (bits | bits >> 6) & 0x000F000F000F000F;
    return static_cast<unsigned>(bits * 0x0001001001001000 >> 48);
  }

  Coder& coder() { return static_cast<Coder&>(*this); }
  bool flag(bool value) { return coder().codeBits(value, 1) != 0; }
};

}  // namespace quarvel
