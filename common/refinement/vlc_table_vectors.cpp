/*
 * Picks the tables that a writer sends at the start of a CAVLC refinement slice, from counts of
 * the runs and list ends among its new levels. RunStatistics gathers the counts over the
 * macroblocks and ranks the end word among the runs; the code types are priced last, as their cost
 * depends on that rank.
 */
#include "common/refinement/vlc_table_vectors.h"

#include <algorithm>
#include <cstdlib>

#include "common/refinement/refinement_vlc_codes.h"

namespace quarvel {
namespace {

constexpr int kPositions = 16;
constexpr int kTop = kPositions - 1;

constexpr std::array<std::array<uint8_t, kPositions>, kRunCodeTypes> kRunCodeLengths = {{
    {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
    {2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9},
    {2, 2, 2, 4, 4, 4, 6, 6, 6, 8, 8, 8, 10, 10, 10, 11},
    {1, 3, 3, 3, 5, 5, 5, 7, 7, 7, 9, 9, 9, 11, 11, 11},
    {1, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 9},
}};

// What follows a new coefficient, by the scan position after it.
struct RunStatistics {
  std::array<std::array<int, kPositions + 1>, kPositions> runs = {};  // by zeros + 1
  std::array<int, kPositions> ends = {};
  std::array<int, kPositions> endsWithUnitLevels = {};

  void add(const RefinementMb& mb, const CoefficientList& list) {
    const int first = firstScanPosition(list.category);
    IndexMask open = list.open;
    int position = first;
    bool unitLevels = true;
    for (IndexMask rest = mb.newLevels(list); rest; rest &= rest - 1) {
      const int index = firstIndex(rest);
      // The open entries up to and including the new one number zeros + 1.
      ++runs[position][std::popcount(open & indicesBelow(index + 1))];
      open &= ~indicesBelow(index + 1);
      position = first + index + 1;
      unitLevels &= std::abs(mb.layer.levels[list.entries[index]]) == 1;
    }
    // A list whose last open entry became significant needs no end word, and one without new
    // levels has none to count. The first test also keeps `position` below 16 for the lines after
    // it.
    if (open == 0 || position == first) return;
    ++ends[position];
    endsWithUnitLevels[position] += unitLevels;
  }

  // "End of block" ranks behind the runs that are at least as frequent, and never further back than at the position
  // before.
  std::array<int, kPositions> rankEnds(const std::array<int, kPositions>& frequency) const {
    std::array<int, kPositions> ranks = {};
    // The limit keeps the ranks from rising, as codeTableVector needs. If 0, 1 and 2 zeros occur
    // 9, 4 and 1 times against a frequency of 3, the rank is 2.
    for (int position = 0; position < kPositions; ++position) {
      const int limit = position > 0 ? ranks[position - 1] : kTop;
      int& rank = ranks[position];
      while (rank < limit && runs[position][rank + 1] >= frequency[position]) ++rank;
    }
    if (ranks[0] > ranks[1] + 8) ranks[0] = kTop;
    return ranks;
  }

  int cheapestCodeType(int position, int endRank) const {
    std::array<int64_t, kRunCodeTypes> bits = {};
    for (int type = 0; type < kRunCodeTypes; ++type) {
      bits[type] = int64_t{ends[position]} * kRunCodeLengths[type][endRank];
      // Runs from the end's rank on move up by one word: with rank 2, two zeros take word 3.
      for (int run = 1; run <= kTop; ++run)
        bits[type] += int64_t{runs[position][run]} * kRunCodeLengths[type][run <= endRank ? run - 1 : run];
    }
    return static_cast<int>(std::ranges::min_element(bits) - bits.begin());
  }
};

}  // namespace

VlcTableVectors chooseVlcTableVectors(std::span<RefinementMb* const> mbs) {
  RunStatistics luma;
  RunStatistics chroma;
  for (RefinementMb* mb : mbs) {
    // This replaces the layer's lists. Whole 8x8 blocks have a category of their own, which the
    // tests below leave uncounted.
    mb->buildLists(Lists8x8::Whole);
    for (const CoefficientList& list : mb->layer.getLists()) {
      if (list.category == BlockCategory::Luma4x4) luma.add(*mb, list);
      if (list.category == BlockCategory::ChromaAc) chroma.add(*mb, list);
    }
  }
  VlcTableVectors vectors = {luma.rankEnds(luma.endsWithUnitLevels), chroma.rankEnds(chroma.ends)};
  // Chroma lists use these code types too, though luma alone decides them. No end is counted at
  // position 0, and rank 15 leaves the runs there unshifted.
  for (int position = 0; position < kPositions; ++position)
    vectors.codeTypes[position] = luma.cheapestCodeType(position, position > 0 ? vectors.lumaEnd[position] : kTop);
  return vectors;
}

}  // namespace quarvel
