/*
 * Builds the tables that tell each coding cycle how far into the luma and chroma blocks it may go.
 * Luma sets the pace, and chroma positions are derived from it one luma step at a time.
 */
#include "common/refinement/cycle_table.h"

#include <algorithm>

namespace quarvel {
namespace {

constexpr Cycle kComplete = {.lastLuma = 15, .lastChromaDc = 3, .lastChromaAc = 15};

// Chroma DC moves at every second luma position and chroma AC at every third.
void advance(Cycle& cycle, int chromaStart) {
  const int position = ++cycle.lastLuma;
  const int offset = position - chromaStart;
  if (position == 0 || (offset >= 0 && offset % 2 == 0))
    cycle.lastChromaDc = std::min(cycle.lastChromaDc + 1, kComplete.lastChromaDc);
  if (offset == 0 || (offset > 0 && offset % 3 == 1)) ++cycle.lastChromaAc;
}

}  // namespace

std::vector<Cycle> buildVectorTable(std::span<const int> lengths, int chromaStart) {
  std::vector<Cycle> table;
  for (Cycle cycle; cycle.lastLuma < kComplete.lastLuma; table.push_back(cycle)) {
    const int length = lengths[std::min(table.size(), lengths.size() - 1)];
    // At least one step is taken, so a length of 0 cannot stall the loop. Lengths {3, 5} end the
    // cycles at luma 2, 7, 12 and 15.
    const int steps = std::clamp(length, 1, kComplete.lastLuma - cycle.lastLuma);
    for (int step = 0; step < steps; ++step) advance(cycle, chromaStart);
  }
  // Stepping alone leaves chroma AC short: with chromaStart 0 it reaches just 6 of 15.
  table.back() = kComplete;
  return table;
}

std::vector<Cycle> buildSeparatedVectorTable(std::span<const int> lengths) {
  std::vector<Cycle> table = buildVectorTable(lengths, 0);
  for (Cycle& cycle : table) cycle = {.lastLuma = cycle.lastLuma};
  table.push_back(kComplete);
  return table;
}

}  // namespace quarvel
