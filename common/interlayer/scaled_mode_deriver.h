#pragma once

#include <array>
#include <vector>

#include "common/interlayer/resize_parameters.h"
#include "common/macroblock/macroblock_data_array.h"

namespace quarvel {

// A base frame or field and the window that it covers in a frame or field of the layer.
struct ScaledGeometry {
  const MacroblockDataArray* base = nullptr;
  PicStructure baseStructure = PicStructure::Frame;
  int baseWidth = 0;
  int baseHeight = 0;
  CropWindow window;
};

// A component of a base vector in the window: doubled exactly in a dyadic layer, else scaled and rounded in magnitude.
int scaleMotionComponent(int value, int windowSize, int baseSize);

// Derives the mode and motion of a scaled layer's macroblocks from the base macroblocks under their 4x4 blocks.
class ScaledModeDeriver {
 public:
  // The macroblocks from `first` up to `end` lie inside the window.
  ScaledModeDeriver(const ScaledGeometry& geometry, MbPosition first, MbPosition end);

  // Sets mode, block modes, directions, pattern bits, motion and intra base areas.
  void inheritFromBaseExtended(MacroblockRecord& target, MbPosition at) const;

  // Whether, along one axis, each half of every macroblock that lies wholly inside the window falls on a single base
  // 4x4 column or row. Where both axes do, each 8x8 block of a derived macroblock is one partition.
  static bool keepsHalvesWhole(int windowStart, int windowSize, int baseSize, int layerSize);

 private:
  // Where a macroblock column or row falls in the base layer.
  struct Span {
    std::array<int, 4> blocks;  // the base 4x4 column or row under each 4x4 block
    int split;                  // the first sample over the second base macroblock

    int firstMb() const { return blocks[0] >> 2; }
    bool coversTwoMbs() const { return blocks[3] >> 2 != firstMb(); }
  };
  struct SourceBlock;
  using SourceBlocks = std::array<SourceBlock, 16>;

  static Span makeSpan(int mb, int windowStart, int windowSize, int baseSize);
  const MacroblockRecord& getBaseMb(int row, int column) const;
  int getPartitionId(const MacroblockRecord& base, int block) const;
  bool inheritOnePartition(MacroblockRecord& target, const Span& columns, const Span& rows) const;
  SourceBlocks findSourceBlocks(const Span& columns, const Span& rows) const;
  IntraBaseAreas findIntraBaseAreas(const Span& columns, const Span& rows) const;
  void inheritQuadrantMotion(MacroblockRecord& target, const SourceBlocks& sources, int quadrant) const;
  MotionVector scaleMotion(MotionVector mv) const;

  ScaledGeometry m_cGeometry;
  MbPosition m_cFirst;
  std::vector<Span> m_cColumns;
  std::vector<Span> m_cRows;
};

}  // namespace quarvel
