#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "common/dsp/deblocking.h"
#include "common/macroblock/macroblock_data_array.h"
#include "common/recon/deblocking_filter.h"
#include "common/recon/quantizer_state.h"

// What the normal and the reduced-complexity loop filter share.

namespace quarvel {

// The steps between raster block indices across and along an edge.
constexpr int stepAcross(EdgeDirection direction) { return direction == kVerticalEdge ? 1 : 4; }
constexpr int stepAlong(EdgeDirection direction) { return direction == kVerticalEdge ? 4 : 1; }

inline int deblockingQp(const MacroblockRecord& mb) { return mb.isPcm() ? 0 : mb.m_iQp; }

// The macroblocks beyond the left or the top edge; null where that edge is not filtered. A mixed edge, between a frame
// and a field macroblock, meets both macroblocks of a pair, except that a field macroblock has only one above it.
struct EdgeNeighbours {
  std::array<const MacroblockRecord*, 2> mbs{};
  bool mixed = false;
};

// One line across a mixed left edge.
struct MixedLine {
  const MacroblockRecord* left;
  int leftBlock;
  int block;
};

// A macroblock about to be filtered.
struct FilteredMb {
  const MacroblockRecord& record;
  const SliceRecord& slice;
  const DeblockingParameters& parameters;
  Planes samples;
  bool bottom;  // in an odd row of the frame's records
  std::array<EdgeNeighbours, kEdgeDirections> neighbours;

  // qPav of clause 8.7.2.2.
  int getEdgeQp(int plane, const MacroblockRecord& other) const {
    return (getQp(plane, record) + getQp(plane, other) + 1) >> 1;
  }
  int getIndexA(int qp) const { return clip3(0, kMaxQp, qp + parameters.alphaOffset); }
  int getIndexB(int qp) const { return clip3(0, kMaxQp, qp + parameters.betaOffset); }

  // A field macroblock meets the upper macroblock of the left pair in its upper half; the rows of a frame macroblock
  // meet the two in turn (Table 6-4). A chroma row goes with a luma row of the same field.
  MixedLine getMixedLine(int plane, int row) const {
    const int lumaRow = plane == kLuma ? row : record.m_bField ? 2 * row : 2 * (row & ~1) + (row & 1);
    const int which = record.m_bField ? lumaRow >> 3 : lumaRow & 1;
    const int leftRow = record.m_bField ? 2 * lumaRow & 15 : (lumaRow >> 1) + 8 * bottom;
    return {neighbours[kVerticalEdge].mbs[which], (leftRow & 12) + 3, lumaRow & 12};
  }

  // The rows of a plane that meet macroblock `which` of a mixed top edge.
  Block getMixedTopRows(int plane, int which) const {
    const Block rows = samples[plane];
    return record.m_bField ? rows : Block{rows.row(which), 2 * rows.stride};
  }

 private:
  int getQp(int plane, const MacroblockRecord& mb) const {
    const int qp = deblockingQp(mb);
    return plane == kLuma ? qp : chromaQpOf(qp, slice.chromaQpOffsets[plane - kCb], slice.chromaQpBdOffset);
  }
};

// The records of the rows being filtered, and the tests on them.
class DeblockingContext {
 public:
  // firstIndex and endIndex bound the records that will be asked about.
  DeblockingContext(const MacroblockDataArray& records, const DeblockingOptions& options, int firstIndex, int endIndex);

  bool hasInterLayerRules() const { return m_bInterLayerRules; }

  // The luma 4x4 blocks with coefficients or with samples in the residual picture.
  unsigned getCodedBlocks(const MacroblockRecord& mb) const {
    if (m_cResidualBlocks.empty()) return mb.getCodedLumaBlocks() | mb.m_uiResidualBlockMask;
    return mb.getCodedLumaBlocks() | m_cResidualBlocks[m_rcRecords.getIndex(mb) - m_iFirstIndex];
  }

  // The motion test of clause 8.7.2.1 between blocks of two inter macroblocks of the same structure.
  bool isMotionDifferent(const MacroblockRecord& p, int pBlock, const MacroblockRecord& q, int qBlock) const {
    const auto differs = [&](int list) {
      const MacroblockMotion &pMotion = p.m_acMotion[list], &qMotion = q.m_acMotion[list];
      return (pMotion[pBlock].packed() ^ qMotion[qBlock].packed()) |
             (pMotion.getRefIdx(pBlock) ^ qMotion.getRefIdx(qBlock));
    };
    if ((differs(0) | differs(1) | (p.m_iSliceIndex ^ q.m_iSliceIndex)) == 0) return false;
    return compareMotion(p, pBlock, q, qBlock);
  }

  bool hasDirect8x8Inference() const { return m_rcRecords.hasDirect8x8Inference(); }

 private:
  bool compareMotion(const MacroblockRecord& p, int pBlock, const MacroblockRecord& q, int qBlock) const;
  PicStructure getStructure(const MacroblockRecord& mb) const;

  const MacroblockDataArray& m_rcRecords;
  bool m_bInterLayerRules;
  int m_iFirstIndex;
  std::vector<uint16_t> m_cResidualBlocks;
};

}  // namespace quarvel
