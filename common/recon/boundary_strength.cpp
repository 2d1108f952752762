#include "common/recon/boundary_strength.h"

#include <algorithm>

namespace quarvel {
namespace {

constexpr int kIntraEdge = 3;
constexpr int kCodedEdge = 2;
constexpr int kWeakEdge = 1;

constexpr EdgeStrengths kWholeEdge = uniformStrengths(1);

// A run is the number of 4x4 blocks, across or down, over which the motion of a macroblock cannot change.
constexpr int kBlockRun = 1;
constexpr int kQuadrantRun = 2;
constexpr int kMbRun = 4;

// 1 in the quarters where the block of column or row `line` is in the mask.
template <EdgeDirection kDirection>
EdgeStrengths selectLine(unsigned blocks, int line) {
  blocks >>= stepAcross(kDirection) * line;
  constexpr unsigned kBitsToBytes = 1 | 1 << 7 | 1 << 14 | 1 << 21;  // takes bit n to bit 8 * n
  if constexpr (kDirection == kHorizontalEdge) return (blocks & 15) * kBitsToBytes & kWholeEdge;
  const unsigned pairs = (blocks & 0x11) | (blocks & 0x1100) << 8;  // a column is bits 0, 4, 8 and 12
  return (pairs | pairs << 4) & kWholeEdge;
}

// 1 in the quarters of a macroblock edge that have a block of either mask beside them.
template <EdgeDirection kDirection>
EdgeStrengths selectMbEdge(unsigned pBlocks, unsigned qBlocks) {
  return selectLine<kDirection>(pBlocks >> 3 * stepAcross(kDirection) | qBlocks, 0);
}

bool hasOneMotion(const MacroblockRecord& mb) {
  if (mb.m_eMode == MbMode::Inter16x16) return true;
  if (!mb.isSkipOrDirect()) return false;
  uint32_t differences = 0;
  for (const MacroblockMotion& motion : mb.m_acMotion) {
    for (const MotionVector mv : motion.m_acVectors) differences |= mv.packed() ^ motion[0].packed();
    for (const int8_t refIdx : motion.m_aiRefIdx) differences |= refIdx ^ motion.m_aiRefIdx[0];
  }
  return differences == 0;
}

int splitRunOf(const DeblockingContext& context, const MacroblockRecord& mb) {
  return mb.isTransform8x8Allowed(context.hasDirect8x8Inference()) ? kQuadrantRun : kBlockRun;
}

// The edge between column or row pLine of p and qLine of q, with the shorter run of the two.
struct InterEdge {
  const MacroblockRecord& p;
  int pLine;
  const MacroblockRecord& q;
  int qLine;
  int run;
};

template <EdgeDirection kDirection>
EdgeStrengths interStrengths(const DeblockingContext& context, const InterEdge& edge, EdgeStrengths coded) {
  if (coded == kWholeEdge) return kCodedEdge * coded;
  const EdgeStrengths runBits = kWholeEdge >> 8 * (kMbRun - edge.run);
  EdgeStrengths moved = 0;
  for (int quarter = 0; quarter < 4; quarter += edge.run) {
    const int along = quarter * stepAlong(kDirection), across = stepAcross(kDirection);
    if (context.isMotionDifferent(edge.p, edge.pLine * across + along, edge.q, edge.qLine * across + along)) {
      moved |= runBits << 8 * quarter;
    }
  }
  return kCodedEdge * coded | (moved & ~coded);
}

// Between two I_BL blocks. An upsampled texture is smooth already, so only a coded residual can make an edge in it.
EdgeStrengths intraBaseStrengths(const DeblockingContext& context, EdgeStrengths coded) {
  return kWeakEdge * (context.hasInterLayerRules() ? coded : kWholeEdge);
}

// A macroblock edge with an intra macroblock on either side, or a mixed one. `coded` has a 1 in each quarter that lies
// beside a coded block.
EdgeStrengths modeStrengths(const DeblockingContext& context, const MacroblockRecord& p, const MacroblockRecord& q,
                            int intraStrength, EdgeStrengths coded) {
  if (p.isIntraBase() && q.isIntraBase()) return intraBaseStrengths(context, coded);
  const bool overBase = context.hasInterLayerRules() && (p.isIntraBase() || q.isIntraBase());
  if (overBase && p.isIntra() && q.isIntra()) return uniformStrengths(kStrongEdge);
  if (!overBase && (p.isIntra() || q.isIntra())) return uniformStrengths(intraStrength);
  return uniformStrengths(kWeakEdge) + (kCodedEdge - kWeakEdge) * coded;
}

template <EdgeDirection kDirection>
EdgeStrengths mbEdgeStrengths(const DeblockingContext& context, const MacroblockRecord& p, const MacroblockRecord& q,
                              int run) {
  const EdgeStrengths coded = selectMbEdge<kDirection>(context.getCodedBlocks(p), context.getCodedBlocks(q));
  if (p.isIntra() || q.isIntra()) {
    return modeStrengths(context, p, q, kDirection == kHorizontalEdge && q.m_bField ? kIntraEdge : kStrongEdge, coded);
  }
  if (p.m_eMode != MbMode::Inter16x16) run = std::min(run, splitRunOf(context, p));
  return interStrengths<kDirection>(context, {p, 3, q, 0, run}, coded);
}

template <EdgeDirection kDirection>
void deriveDirection(const DeblockingContext& context, const FilteredMb& mb, int run,
                     std::array<EdgeStrengths, 4>& edges) {
  const MacroblockRecord& q = mb.record;
  const EdgeNeighbours& beyond = mb.neighbours[kDirection];
  if (beyond.mbs[0] && !beyond.mixed) edges[0] = mbEdgeStrengths<kDirection>(context, *beyond.mbs[0], q, run);
  const unsigned codedBlocks = context.getCodedBlocks(q);
  if (q.isInter() && run == kMbRun && codedBlocks == 0) return;
  const unsigned besideCoded = codedBlocks | codedBlocks << stepAcross(kDirection);
  const int step = q.m_bTransform8x8 ? 2 : 1;
  for (int line = step; line < 4; line += step) {
    const EdgeStrengths coded = selectLine<kDirection>(besideCoded, line);
    if (q.isIntraBase()) {
      edges[line] = intraBaseStrengths(context, coded);
    } else if (q.isIntra()) {
      edges[line] = uniformStrengths(kIntraEdge);
    } else if (line & (run - 1)) {
      edges[line] = kCodedEdge * coded;
    } else {
      edges[line] = interStrengths<kDirection>(context, {q, line - 1, q, line, run}, coded);
    }
  }
}

}  // namespace

MbStrengths deriveStrengths(const DeblockingContext& context, const FilteredMb& mb) {
  const int run = mb.record.isIntra() || hasOneMotion(mb.record) ? kMbRun : splitRunOf(context, mb.record);
  MbStrengths strengths{};
  deriveDirection<kVerticalEdge>(context, mb, run, strengths[kVerticalEdge]);
  deriveDirection<kHorizontalEdge>(context, mb, run, strengths[kHorizontalEdge]);
  return strengths;
}

int deriveMixedLeftStrength(const DeblockingContext& context, const MacroblockRecord& mb, const MixedLine& line) {
  const unsigned coded =
      context.getCodedBlocks(*line.left) >> line.leftBlock | context.getCodedBlocks(mb) >> line.block;
  return strengthAt(modeStrengths(context, *line.left, mb, kStrongEdge, coded & 1), 0);
}

EdgeStrengths deriveMixedTopStrengths(const DeblockingContext& context, const MacroblockRecord& mb,
                                      const MacroblockRecord& above) {
  const EdgeStrengths coded = selectMbEdge<kHorizontalEdge>(context.getCodedBlocks(above), context.getCodedBlocks(mb));
  return modeStrengths(context, above, mb, kIntraEdge, coded);
}

}  // namespace quarvel
