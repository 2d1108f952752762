#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <cstdint>
#include <span>

#include "common/entropy/block_category.h"
#include "common/macroblock/macroblock_coefficients.h"
#include "common/macroblock/macroblock_mode_info.h"

namespace quarvel {

inline constexpr int kMbCoefficients = 384;
inline constexpr int kMbChromaBlocks = 8;

// Each refinement layer halves the quantiser step.
constexpr int lowerQp(int qp) { return std::max(qp - 6, 0); }

// One bit for each index of a coefficient list.
using IndexMask = uint64_t;

constexpr IndexMask indexBit(int index) { return IndexMask{1} << index; }
constexpr IndexMask indicesBelow(int count) { return count >= 64 ? ~IndexMask{0} : indexBit(count) - 1; }
constexpr int firstIndex(IndexMask mask) { return std::countr_zero(mask); }
constexpr int lastIndex(IndexMask mask) { return 63 - std::countl_zero(mask); }  // -1 if there is none

// coded_block_pattern.
struct BlockPattern {
  static constexpr int kChromaDc = 1;
  static constexpr int kChromaAc = 2;

  int luma = 0;
  int chroma = 0;

  bool hasLuma(int quadrant) const { return (luma >> quadrant) & 1; }
  bool isEmpty() const { return luma == 0 && chroma == 0; }
};

// An 8x8 transform block is one list, or under CAVLC four lists of every fourth scan position.
enum class Lists8x8 { Whole, Interleaved };

// Coefficients that share their significance runs.
struct CoefficientList {
  BlockCategory category = BlockCategory::Luma4x4;
  int flagBit = 0;  // of its coded-block flag; for an 8x8 block the first of four
  std::span<const uint16_t> entries;

  IndexMask open = 0;     // zero before this layer: found by significance runs, while the others are refined
  IndexMask pending = 0;  // not reached yet by this layer
  IndexMask found = 0;    // made significant by this layer

  int size() const { return static_cast<int>(entries.size()); }
  int quadrant() const { return quadrantOf(flagBit); }
  bool isChroma() const { return category == BlockCategory::ChromaDc || category == BlockCategory::ChromaAc; }
  IndexMask pendingOpen() const { return pending & open; }
  IndexMask pendingKnown() const { return pending & ~open; }
};

// The result of one significance step: the next coefficient to become significant, or that the list has no more.
struct SignificanceStep {
  int index = -1;
  int32_t level = 0;
  bool endsList() const { return index < 0; }
};

// A significant coefficient moves by at most one step per layer.
enum class RefinementSymbol : uint8_t { Unchanged, Outwards, Inwards };

// What one refinement layer holds for a macroblock: the encoder fills it ahead of the walk, the decoder's walk as it
// goes.
struct MbLayer {
  CoefficientArray levels = {};
  int qp = 0;
  bool transform8x8 = false;
  bool newMotion = false;
  bool forgetsBase = false;  // new motion without residual prediction: the residual starts again from nothing
  bool motionAllows8x8 = false;

  // Progress of the walk.
  bool motionCoded = false;  // the motion refinement is complete, even where the data ends later in the header
  bool headerCoded = false;
  BlockPattern pattern;  // the blocks that may hold new levels
  int listCount = 0;
  std::array<CoefficientList, 16 + 2 + kMbChromaBlocks> lists;  // luma, chroma DC, chroma AC

  std::span<CoefficientList> getLists() { return std::span(lists).first(listCount); }
  std::span<const CoefficientList> getLists() const { return std::span(lists).first(listCount); }
};

// What the quality levels so far have said about a macroblock.
struct MbQuality {
  // Dequantised. The DC coefficients under a Hadamard transform are level * normAdjust << per, and those of luma are
  // weighted already, while chroma takes its weight after the transform.
  CoefficientArray known = {};
  // The refinement symbols of each coefficient as base-4 digits; a refinement layer that makes it significant gives 1.
  std::array<uint8_t, kMbCoefficients> history = {};
  int level = 0;
  int qp = 0;
  BlockPattern pattern;
  uint32_t codedFlags = 0;  // as in MacroblockModeInfo; refinement only ever adds to them
  bool transform8x8 = false;
  bool transformSettled = false;
  bool motionRefined = false;
  bool qpSettled = false;         // from then on each layer lowers the QP by six
  bool usesBaseResidual = false;  // that of the layer below
};

// The base quality of a macroblock as adaptive references weigh it.
struct BaseSignificance {
  std::bitset<kMbCoefficients> coefficients;
  BlockPattern pattern;
  uint32_t codedFlags = 0;
  bool transform8x8 = false;
};

// The refinement state of one macroblock.
struct RefinementMb {
  MbQuality quality;
  MbLayer layer;
  BaseSignificance base;

  int address = 0;
  const RefinementMb* left = nullptr;  // null outside the macroblock's slice
  const RefinementMb* above = nullptr;
  bool intra = false;
  bool intra16x16 = false;
  bool intraWithoutBaseMode = false;

  void beginLayer();

  // The state that the layer builds on, which differs from `quality` when it forgets the base.
  int32_t known(int entry) const { return layer.forgetsBase ? 0 : quality.known[entry]; }
  bool isQpSettled() const { return quality.qpSettled && !layer.forgetsBase; }
  bool isTransformSettled() const { return layer.forgetsBase ? !layer.motionAllows8x8 : quality.transformSettled; }
  bool settledTransform8x8() const { return quality.transform8x8 && !layer.forgetsBase; }

  // Sets up the layer's lists with every coefficient pending.
  void buildLists(Lists8x8 lists8x8);

  IndexMask newLevels(const CoefficientList& list) const;
  BlockPattern newLevelPattern() const;
  RefinementSymbol symbolAt(int entry) const;
  int countPending() const;

  // The levels that the walk has reached.
  CoefficientArray codedLevels() const;
};

// One bit for each luma 4x4 block (all four of an 8x8 transform block) that has a non-zero value.
uint32_t nonZeroLumaBlocks(const CoefficientArray& values, bool transform8x8);
BlockPattern nonZeroPattern(const CoefficientArray& values, bool transform8x8);

}  // namespace quarvel
