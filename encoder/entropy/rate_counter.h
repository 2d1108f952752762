#pragma once

#include "common/macroblock/macroblock_neighbourhood.h"

// The CAVLC lengths, in bits, of the syntax of the neighbourhood's current record. The mode decision uses them as
// rates under both entropy coders.

namespace quarvel {

// `score` says how much a block's levels matter: 3 down to 0 for each level of magnitude 1, the less the more zeros
// precede it, or kLargeLevelScore for a block with any larger one.
struct BlockRate {
  static constexpr int kLargeLevelScore = 57005;

  int bits = 0;
  int score = 0;

  BlockRate& operator+=(BlockRate other) {
    bits += other.bits;
    score += other.score;
    return *this;
  }
};

// These store the blocks' coefficient counts in the record, where they choose the tables of the blocks after them.
BlockRate countLuma4x4Block(const MacroblockNeighbourhood& nb, int block);
BlockRate countLuma8x8Block(const MacroblockNeighbourhood& nb, int quadrant);
int countIntra16x16Luma(const MacroblockNeighbourhood& nb, bool withAc);
int countChromaDcBlocks(const MacroblockNeighbourhood& nb);
BlockRate countChromaAcBlocks(const MacroblockNeighbourhood& nb, int plane);  // kCb or kCr

// I_BL counts as I_NxN.
int countMbType(const MacroblockNeighbourhood& nb);
int countIntraMbTypeAsInP(const MacroblockNeighbourhood& nb);

int countSubMbTypes(const MacroblockNeighbourhood& nb);
int countIntraChromaPredMode(const MacroblockNeighbourhood& nb);
int countCodedBlockPattern(const MacroblockNeighbourhood& nb);
int countMbQpDelta(const MacroblockNeighbourhood& nb);

// The motion-prediction flags, reference indices and vector differences of one list. The directions must be set.
int countMotion(const MacroblockNeighbourhood& nb, int list);

}  // namespace quarvel
