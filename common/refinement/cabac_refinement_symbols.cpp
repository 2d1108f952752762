/*
 * Chooses CABAC contexts for refinement symbols from what the left and upper neighbours hold.
 * Pattern and block flags go through neighbourBits, which reads a bit from the macroblock's own
 * word or, at an edge, from a neighbour's.
 */
#include "common/refinement/cabac_refinement_symbols.h"

namespace quarvel {
namespace {

// A square of per-block bits within a word, in raster order.
struct BitGrid {
  int firstBit;
  int width;
};

// The bits of the blocks to the left of and above `bit`, as left + 2 * above.
template <class WordOf>
int neighbourBits(const RefinementMb& mb, uint32_t own, int bit, BitGrid grid, WordOf wordOf) {
  // In a grid of width 4 starting at 0, bit 4 is column 0 of row 1: its left neighbour is bit 7 of
  // the left macroblock, its upper one bit 0 of its own word.
  const int x = (bit - grid.firstBit) % grid.width;
  const int y = (bit - grid.firstBit) / grid.width;
  const uint32_t left = x > 0 ? own >> (bit - 1) : wordOf(mb.left) >> (bit + grid.width - 1);
  const uint32_t above = y > 0 ? own >> (bit - grid.width) : wordOf(mb.above) >> (bit + grid.width * (grid.width - 1));
  return static_cast<int>((left & 1) + 2 * (above & 1));
}

BitGrid flagGridOf(const CoefficientList& list) {
  switch (list.category) {
    // A width of 1 makes both neighbours the same bit in the adjacent macroblocks.
    case BlockCategory::ChromaDc: return {list.flagBit, 1};
    case BlockCategory::ChromaAc: return {list.flagBit / 4 * 4, 2};
    default: return {0, 4};
  }
}

}  // namespace

int lumaPatternCtxIdx(const RefinementMb& mb, int luma, int quadrant) {
  // Contexts count empty quadrants, hence the inverted patterns; a missing macroblock counts as
  // not empty.
  const auto emptyBlocks = [](const RefinementMb* other) {
    return other ? ~uint32_t(other->quality.pattern.luma) : 0u;
  };
  return ctx::kCbpLuma + neighbourBits(mb, ~uint32_t(luma), quadrant, {0, 2}, emptyBlocks);
}

int chromaPatternCtxIdx(const RefinementMb& mb, int chroma) {
  const auto reaches = [&](const RefinementMb* other) { return other && other->quality.pattern.chroma >= chroma; };
  const int first = chroma == BlockPattern::kChromaDc ? ctx::kCbpChromaDc : ctx::kCbpChromaAc;
  return first + reaches(mb.left) + 2 * reaches(mb.above);
}

int transformSizeCtxIdx(const RefinementMb& mb) {
  const auto uses8x8 = [](const RefinementMb* other) { return other && other->quality.transform8x8; };
  return ctx::kTransformSize + uses8x8(mb.left) + uses8x8(mb.above);
}

int codedBlockFlagCtxIdx(const RefinementMb& mb, uint32_t flags, const CoefficientList& list) {
  // A missing neighbour counts as coded only for intra macroblocks without base mode.
  const uint32_t unavailable = mb.intraWithoutBaseMode ? ~0u : 0u;
  const auto flagsOf = [&](const RefinementMb* other) { return other ? other->quality.codedFlags : unavailable; };
  return residualContexts(list.category).codedBlockFlag +
         neighbourBits(mb, flags, list.flagBit, flagGridOf(list), flagsOf);
}

}  // namespace quarvel
