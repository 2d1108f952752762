/*
 * Smooths the block edges of one macroblock in place, vertical edges before horizontal ones. For
 * each half of an ordinary luma edge, the activity at two sample lines is compared with a
 * threshold, and then isDiscontinuous looks for intra coding, coefficients or differing motion as
 * a reason to filter. Lines that pass are changed by filterLine, whose correction is bounded by a
 * table entry for the QP of the edge. Chroma skips both tests, and so do edges marked as mixed,
 * which take their own path.
 */
#include "common/recon/rcdo_edge_filter.h"

#include <cstdlib>

namespace quarvel {
namespace {

constexpr int kSegmentLength = 8;

// How far a sample may move, by indexA.
constexpr uint8_t kRcdoClip[kMaxQp + 1] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  0,  0,  0, 1, 1,
                                           1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2,  2,  2,  3,  3,  3, 3, 4,
                                           4, 4, 5, 5, 6, 6, 7, 8, 9, 9, 11, 12, 13, 13, 16, 18};

// The activity from which a segment counts as detail and stays as it is.
constexpr int rcdoActivity(int indexB) { return indexB < 16 ? 0 : indexB <= 28 ? indexB - 10 : 2 * indexB - 38; }

enum class EdgeKind { Macroblock, Inner };

// One line of samples across an edge.
struct Line {
  Sample* q0;
  ptrdiff_t step;

  Sample& p(int index) const { return q0[-(index + 1) * step]; }
  Sample& q(int index) const { return q0[index * step]; }
};

Line lineAt(Block samples, EdgeDirection direction, int across, int along) {
  if (direction == kVerticalEdge) return {&samples.at(across, along), 1};
  return {&samples.at(along, across), samples.stride};
}

// On the p side a macroblock edge needs only p(0) and p(1), while an inner edge also reads p(2).
int activityOf(Line l, EdgeKind kind) {
  const int pSide = kind == EdgeKind::Macroblock ? l.p(1) - l.p(0) : l.p(2) - 2 * l.p(1) + l.p(0);
  return std::abs(pSide) + std::abs(l.q(2) - 2 * l.q(1) + l.q(0));
}

// The two sides of the luma formulas are not mirror images; the format has them so.
int lumaStep(Line l, EdgeKind kind) {
  // With all p samples 10 and all q samples 18, this is ((18 + 9) >> 1) - ((10 + 9) >> 1) = 13 - 9
  // = 4.
  if (kind == EdgeKind::Macroblock) return ((l.q(0) + (l.q(1) >> 1)) >> 1) - ((l.p(0) + (l.q(2) >> 1)) >> 1);
  return ((l.q(0) + ((l.p(2) + l.q(1)) >> 1)) >> 1) - ((l.p(0) + ((l.p(1) + l.q(2)) >> 1)) >> 1);
}

// Samples of 10 on the p side and 18 on the q side give (32 - 8 + 4) >> 3 = 3.
int chromaStep(Line l) { return (4 * (l.q(0) - l.p(0)) + l.p(1) - l.q(1) + 4) >> 3; }

void moveTogether(Line l, int index, int delta, int max) {
  l.p(index) = static_cast<Sample>(clip3(0, max, l.p(index) + delta));
  l.q(index) = static_cast<Sample>(clip3(0, max, l.q(index) - delta));
}

void filterLine(Line l, int plane, EdgeKind kind, int limit, int max) {
  // The step is taken from the samples before either pair moves. If a luma step of 4 is within the
  // limit, 10 10 18 18 across the edge becomes 12 14 14 16. A limit of 0, as for indexA below 16,
  // changes nothing.
  const int delta = clip3(-limit, limit, plane == kLuma ? lumaStep(l, kind) : chromaStep(l));
  moveTogether(l, 0, delta, max);
  if (plane == kLuma) moveTogether(l, 1, delta / 2, max);
}

int clipLimit(const FilteredMb& mb, int plane, const MacroblockRecord& p) {
  return kRcdoClip[mb.getIndexA(mb.getEdgeQp(plane, p))];
}

}  // namespace

bool RcdoEdgeFilter::isDiscontinuous(const MacroblockRecord& p, const MacroblockRecord& q, EdgeDirection direction,
                                     int line, int segment) const {
  if (p.isIntra() || q.isIntra()) return true;
  const int across = stepAcross(direction), along = stepAlong(direction);
  const int pBlock = ((line + 3) & 3) * across + 2 * segment * along, qBlock = line * across + 2 * segment * along;
  // These shifts bring the coded bit of the first block on each side to bit 0, and the later shift
  // by `along` does so for the second, so one coded block among the four is enough.
  const unsigned coded = m_rcContext.getCodedBlocks(p) >> pBlock | m_rcContext.getCodedBlocks(q) >> qBlock;
  return (coded | coded >> along) & 1 || m_rcContext.isMotionDifferent(p, pBlock, q, qBlock);
}

void RcdoEdgeFilter::filterEdge(const FilteredMb& mb, EdgeDirection direction, int line,
                                const MacroblockRecord& p) const {
  const EdgeKind kind = line == 0 ? EdgeKind::Macroblock : EdgeKind::Inner;
  const auto filterSegment = [&](int plane, int first) {
    const int across = 4 * line >> planeShift(plane), limit = clipLimit(mb, plane, p);
    for (int i = first; i < first + kSegmentLength; ++i) {
      filterLine(lineAt(mb.samples[plane], direction, across, i), plane, kind, limit, m_cFormat.maxSample(plane));
    }
  };
  for (int segment = 0; segment < 2; ++segment) {
    const int first = segment * kSegmentLength;
    const auto activity = [&](int i) {
      return activityOf(lineAt(mb.samples[kLuma], direction, 4 * line, first + i), kind);
    };
    if (activity(2) + activity(5) >= rcdoActivity(mb.getIndexB(mb.getEdgeQp(kLuma, p)))) continue;
    if (isDiscontinuous(p, mb.record, direction, line, segment)) filterSegment(kLuma, first);
  }
  if (line & 1 || (p.isInter() && mb.record.isInter())) return;
  filterSegment(kCb, 0);
  filterSegment(kCr, 0);
}

// Mixed edges know no activity, coefficients or motion.
void RcdoEdgeFilter::filterMixedEdge(const FilteredMb& mb, EdgeDirection direction, int plane) const {
  const auto filterAgainst = [&](const MacroblockRecord* p, Line line) {
    if (!p || (plane != kLuma && p->isInter() && mb.record.isInter())) return;
    filterLine(line, plane, EdgeKind::Macroblock, clipLimit(mb, plane, *p), m_cFormat.maxSample(plane));
  };
  for (int i = 0; i < kMbSize >> planeShift(plane); ++i) {
    if (direction == kVerticalEdge) {
      filterAgainst(mb.getMixedLine(plane, i).left, lineAt(mb.samples[plane], direction, 0, i));
      continue;
    }
    // Each neighbour comes with its own rows and its own edge QP, so a column can be filtered
    // twice.
    for (int which = 0; which < 2; ++which) {
      filterAgainst(mb.neighbours[direction].mbs[which], lineAt(mb.getMixedTopRows(plane, which), direction, 0, i));
    }
  }
}

void RcdoEdgeFilter::filterMb(const FilteredMb& mb) const {
  const int step = mb.record.m_bTransform8x8 ? 2 : 1;
  for (const EdgeDirection direction : {kVerticalEdge, kHorizontalEdge}) {
    const EdgeNeighbours& beyond = mb.neighbours[direction];
    if (beyond.mixed) {
      for (int plane = 0; plane < kPlanes; ++plane) filterMixedEdge(mb, direction, plane);
    } else if (beyond.mbs[0]) {
      filterEdge(mb, direction, 0, *beyond.mbs[0]);
    }
    for (int line = step; line < 4; line += step) filterEdge(mb, direction, line, mb.record);
  }
}

}  // namespace quarvel
