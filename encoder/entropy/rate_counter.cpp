/*
 * Finds what the elements of the current macroblock would cost in CAVLC. Most of them are run
 * through the real symbol writer on top of a bit counter, while elements that are a single
 * Exp-Golomb code get their length from a formula. Luma 4x4, luma 8x8 and chroma AC blocks also
 * get a score, computed from the same record. Nothing is kept here between calls, but block counts
 * written to the record carry over, so blocks should be measured in coding order.
 */
#include "encoder/entropy/rate_counter.h"

#include "common/entropy/motion_walk.h"
#include "encoder/bitstream/counting_bit_writer.h"
#include "encoder/entropy/vlc_symbol_writer.h"

namespace quarvel {
namespace {

using Counter = VlcSymbolWriter<CountingBitWriter>;

// Inlined as a whole, so that the count stays in a register and the code words are never formed.
template <class Write>
[[gnu::flatten]] int countBits(Write write) {
  CountingBitWriter bits;
  Counter counter(bits);
  // The outcome is dropped: where a write stops early, the bits up to that point are the result.
  static_cast<void>(write(counter));
  return bits.getWrittenBits();
}

// The score of a level of magnitude 1 by the zeros before it.
constexpr std::array<uint8_t, 16> kScores4x4 = {3, 2, 2, 1, 1, 1};
// The entries not listed are zero, so a 1 or -1 after 24 or more zeros adds nothing here. In the
// 4x4 table that starts at 6 zeros.
constexpr std::array<uint8_t, 64> kScores8x8 = {3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

template <class Block>
int scoreBlock(MacroblockRecord& mb, Block block) {
  const Coefficient* levels = block.getLevels(mb);
  const uint8_t* scan = codedScan(Block::kCategory, mb.m_bField);
  const uint8_t* scores = Block::kCategory == BlockCategory::Luma8x8 ? kScores8x8.data() : kScores4x4.data();
  uint64_t nonZero = Counter::findNonZero(mb, block);
  int score = 0;
  // Each round takes the lowest set bit, a scan position, and counts the zeros since the previous
  // level. In a 4x4 block with ones at positions 0 and 3, the zeros are 0 and 2, which gives 3 + 2
  // = 5.
  for (int next = 0; nonZero != 0; nonZero &= nonZero - 1) {
    const int position = std::countr_zero(nonZero);
    // One larger level settles the block: the constant replaces the sum so far.
    if (std::abs(levels[scan[position]]) > 1) return BlockRate::kLargeLevelScore;
    score += scores[position - next];
    next = position + 1;
  }
  return score;
}

template <class Block>
int countBlock(const MacroblockNeighbourhood& nb, Block block) {
  return countBits([&](Counter& counter) { return counter.codeBlock(nb, block); });
}

template <class Block>
BlockRate rateBlock(const MacroblockNeighbourhood& nb, Block block) {
  return {countBlock(nb, block), scoreBlock(nb.getCurrent(), block)};
}

// I_BL has no mb_type of its own.
MbMode getCountedMode(const MacroblockRecord& mb) { return mb.isIntraBase() ? MbMode::IntraNxN : mb.m_eMode; }

}  // namespace

BlockRate countLuma4x4Block(const MacroblockNeighbourhood& nb, int block) { return rateBlock(nb, Luma4x4Block{block}); }

BlockRate countLuma8x8Block(const MacroblockNeighbourhood& nb, int quadrant) {
  return rateBlock(nb, Luma8x8Block{quadrant});
}

int countIntra16x16Luma(const MacroblockNeighbourhood& nb, bool withAc) {
  int bits = countBlock(nb, LumaDcBlock{});
  if (!withAc) return bits;
  for (const int block : kBlockOrder) bits += countBlock(nb, LumaAcBlock{block});
  return bits;
}

int countChromaDcBlocks(const MacroblockNeighbourhood& nb) {
  return countBlock(nb, ChromaDcBlock{0}) + countBlock(nb, ChromaDcBlock{1});
}

BlockRate countChromaAcBlocks(const MacroblockNeighbourhood& nb, int plane) {
  BlockRate rate;
  // The block index starts at 4 times the plane's distance from kCb, so kCb has blocks 0 to 3.
  for (int block = 0; block < 4; ++block) rate += rateBlock(nb, ChromaAcBlock{4 * (plane - kCb) + block});
  return rate;
}

int countMbType(const MacroblockNeighbourhood& nb) {
  MacroblockRecord& mb = nb.getCurrent();
  // getMbTypeValue reads the mode from the record, so the counted mode is put there for the call
  // and the real one restored after it.
  const MbMode mode = std::exchange(mb.m_eMode, getCountedMode(mb));
  const int value = nb.getMbTypeValue();
  mb.m_eMode = mode;
  // Outside intra slices the value is coded less one, so it must be at least 1 there.
  return ueLength(nb.getSliceHeader().isIntra() ? value : value - 1);
}

// The number comes straight from the mode's enumerator, so the type of the current slice plays no
// part.
int countIntraMbTypeAsInP(const MacroblockNeighbourhood& nb) {
  return ueLength(static_cast<int>(getCountedMode(nb.getCurrent())) - 1);
}

int countSubMbTypes(const MacroblockNeighbourhood& nb) {
  return countBits([&](Counter& counter) { return MotionWalk(counter, nb).codeSubMbTypes(); });
}

int countIntraChromaPredMode(const MacroblockNeighbourhood& nb) {
  return ueLength(nb.getCurrent().m_uiIntraChromaMode);
}

int countCodedBlockPattern(const MacroblockNeighbourhood& nb) {
  return countBits([&](Counter& counter) { return counter.codeCodedBlockPattern(nb, nb.getCurrent().getCbp()); });
}

// An unchanged QP still costs the one bit of a zero.
int countMbQpDelta(const MacroblockNeighbourhood& nb) { return seLength(nb.getCurrent().m_iQp - nb.getLastQp()); }

// A trial is measured even where the writer would refuse it, so each group of elements is counted on its own.
int countMotion(const MacroblockNeighbourhood& nb, int list) {
  if (nb.getCurrent().isSkipOrDirect()) return 0;
  return countBits([&](Counter& counter) { return MotionWalk(counter, nb).codeMotionPredFlags(list); }) +
         countBits([&](Counter& counter) { return MotionWalk(counter, nb).codeRefIdxs(list); }) +
         countBits([&](Counter& counter) { return MotionWalk(counter, nb).codeMvds(list); });
}

}  // namespace quarvel
