#pragma once

#include <span>
#include <vector>

namespace quarvel {

// The last scan positions that a coding cycle reaches in a 4x4 luma block, a chroma DC block and a chroma AC block.
struct Cycle {
  int lastLuma = -1;
  int lastChromaDc = -1;
  int lastChromaAc = 0;

  bool operator==(const Cycle&) const = default;
};

// `lengths` are the luma positions of each cycle; the last length repeats until the block is covered.
// Chroma sets out at luma position `chromaStart`, and the last cycle completes it.
std::vector<Cycle> buildVectorTable(std::span<const int> lengths, int chromaStart);

// The table of a slice with luma_chroma_sep_flag: all of chroma follows in one cycle of its own.
std::vector<Cycle> buildSeparatedVectorTable(std::span<const int> lengths);

}  // namespace quarvel
