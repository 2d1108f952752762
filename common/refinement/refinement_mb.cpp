/*
 * Splits a macroblock's coefficients into the lists by which a refinement layer is walked, and
 * answers what the layer adds to them. A layer starts with beginLayer; buildLists then marks which
 * coefficients of each list are still zero, and the queries combine those masks with the levels.
 * The pattern functions at the end work on plain coefficient arrays.
 */
#include "common/refinement/refinement_mb.h"

#include <algorithm>

namespace quarvel {
namespace {

template <class EntryAt>
constexpr std::array<uint16_t, 256> makeEntries(EntryAt entryAt) {
  std::array<uint16_t, 256> entries = {};
  for (int i = 0; i < 256; ++i) entries[i] = static_cast<uint16_t>(entryAt(i));
  return entries;
}

// The entries of all lists of one kind, list after list. Refinement is for frames only.
constexpr auto kEntries4x4 = makeEntries([](int i) { return 16 * kBlockOrder[i / 16] + kFrameScan4x4[i % 16]; });
constexpr auto kEntries8x8 = makeEntries([](int i) { return i / 64 * 64 + kFrameScan8x8[i % 64]; });
// Each run of 16 takes every fourth scan position of an 8x8 block, starting at its slot's number:
// i = 17 is index 1 of slot 1 in block 0, so scan position 1 * 4 + 1 = 5.
constexpr auto kEntriesInterleaved =
    makeEntries([](int i) { return kEntries8x8[i / 64 * 64 + i % 16 * 4 + i / 16 % 4]; });
constexpr auto kEntriesChromaDc = makeEntries([](int i) { return CoefficientArray::kLumaCount + 16 * i; });
// Fifteen entries for each block, as scan position 0 belongs to the DC lists; i = 15 starts the
// second block at scan position 1.
constexpr auto kEntriesChromaAc =
    makeEntries([](int i) { return CoefficientArray::kLumaCount + i / 15 * 16 + kFrameScan4x4[1 + i % 15]; });

bool anyNonZero(const CoefficientArray& values, int first, int count) {
  return std::any_of(&values[first], &values[first] + count, [](int32_t value) { return value != 0; });
}

}  // namespace

// Fields not named here go back to their defaults, which drops the levels, lists and progress of
// the layer before.
void RefinementMb::beginLayer() { layer = {.qp = lowerQp(quality.qp), .transform8x8 = quality.transform8x8}; }

// Needs transform8x8 and forgetsBase to be settled, since they decide the shape of the lists and,
// through known(), which coefficients are open.
void RefinementMb::buildLists(Lists8x8 lists8x8) {
  layer.listCount = 0;
  const auto add = [&](BlockCategory category, int flagBit, std::span<const uint16_t> table, int number) {
    const int size = coefficientCount(category);
    CoefficientList& list = layer.lists[layer.listCount++];
    list = {category, flagBit, table.subspan(number * size, size), 0, indicesBelow(size)};
    for (int index = 0; index < size; ++index) list.open |= IndexMask{known(list.entries[index]) == 0} << index;
  };
  if (layer.transform8x8 && lists8x8 == Lists8x8::Whole) {
    for (int block = 0; block < 4; ++block) add(BlockCategory::Luma8x8, firstBlockOf(block), kEntries8x8, block);
  } else {
    const auto& table = layer.transform8x8 ? kEntriesInterleaved : kEntries4x4;
    for (int slot = 0; slot < 16; ++slot) add(BlockCategory::Luma4x4, kBlockOrder[slot], table, slot);
  }
  for (int plane = 0; plane < 2; ++plane) add(BlockCategory::ChromaDc, kCbfChromaDc + plane, kEntriesChromaDc, plane);
  for (int block = 0; block < kMbChromaBlocks; ++block)
    add(BlockCategory::ChromaAc, kCbfChromaAc + block, kEntriesChromaAc, block);
}

IndexMask RefinementMb::newLevels(const CoefficientList& list) const {
  IndexMask mask = 0;
  for (int index = 0; index < list.size(); ++index) mask |= IndexMask{layer.levels[list.entries[index]] != 0} << index;
  // A non-zero level on a known coefficient is a refinement symbol, not a new level.
  return mask & list.open;
}

BlockPattern RefinementMb::newLevelPattern() const {
  CoefficientArray levels;
  for (int entry = 0; entry < kMbCoefficients; ++entry) levels[entry] = known(entry) == 0 ? layer.levels[entry] : 0;
  return nonZeroPattern(levels, layer.transform8x8);
}

// Meant for coefficients that are known already. A level with the sign of the known value leads
// away from zero: known -20 gives Outwards with level -1 and Inwards with level 1.
RefinementSymbol RefinementMb::symbolAt(int entry) const {
  if (layer.levels[entry] == 0) return RefinementSymbol::Unchanged;
  return (layer.levels[entry] < 0) == (quality.known[entry] < 0) ? RefinementSymbol::Outwards
                                                                 : RefinementSymbol::Inwards;
}

int RefinementMb::countPending() const {
  if (!layer.headerCoded) return kMbCoefficients;
  int count = 0;
  for (const CoefficientList& list : layer.getLists()) count += std::popcount(list.pending);
  return count;
}

CoefficientArray RefinementMb::codedLevels() const {
  if (!layer.headerCoded) return {};
  CoefficientArray levels = layer.levels;
  for (const CoefficientList& list : layer.getLists())
    for (IndexMask rest = list.pending; rest; rest &= rest - 1) levels[list.entries[firstIndex(rest)]] = 0;
  return levels;
}

uint32_t nonZeroLumaBlocks(const CoefficientArray& values, bool transform8x8) {
  uint32_t blocks = 0;
  // Entry 70 lies in block 4, so under the 8x8 transform it sets the whole mask of quadrant 1.
  for (int block = 0; block < 16; ++block)
    if (anyNonZero(values, 16 * block, 16)) blocks |= transform8x8 ? blockMaskOf(block / 4) : 1u << block;
  return blocks;
}

BlockPattern nonZeroPattern(const CoefficientArray& values, bool transform8x8) {
  BlockPattern pattern;
  const uint32_t blocks = nonZeroLumaBlocks(values, transform8x8);
  for (int quadrant = 0; quadrant < 4; ++quadrant) pattern.luma |= ((blocks & blockMaskOf(quadrant)) != 0) << quadrant;
  for (int block = 0; block < kMbChromaBlocks; ++block) {
    const int entry = CoefficientArray::kLumaCount + 16 * block;
    if (anyNonZero(values, entry + 1, 15)) pattern.chroma = BlockPattern::kChromaAc;
    // The maximum keeps kChromaAc from being lowered by a later DC value.
    if (values[entry] != 0) pattern.chroma = std::max(pattern.chroma, BlockPattern::kChromaDc);
  }
  return pattern;
}

}  // namespace quarvel
