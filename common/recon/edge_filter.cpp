/*
 * Smooths the edges of one macroblock at a time, with strengths derived once for both directions
 * and thresholds looked up in tables that are built at compile time. filterMb handles the vertical
 * edges and then the horizontal ones; an edge marked as mixed takes a path of its own, since two
 * neighbours share it. Thresholds follow from the slice and the QPs on both sides of an edge. The
 * last set stays in the object, so one object must not serve two threads at once.
 */
#include "common/recon/edge_filter.h"

#include "common/recon/boundary_strength.h"

namespace quarvel {
namespace {

// Tables 8-16 and 8-17 from index 16 on; everything below is 0.
constexpr int kFirstActiveIndex = 16;
constexpr uint8_t kAlpha[] = {4,  4,  5,  6,  7,  8,  9,  10, 12,  13,  15,  17,  20,  22,  25,  28,  32,  36,
                              40, 45, 50, 56, 63, 71, 80, 90, 101, 113, 127, 144, 162, 182, 203, 226, 255, 255};
constexpr uint8_t kBeta[] = {2,  2,  2,  3,  3,  3,  3,  4,  4,  4,  6,  6,  7,  7,  8,  8,  9,  9,
                             10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 17, 17, 18, 18};
constexpr uint8_t kTc0[][3] = {{0, 0, 0},   {0, 0, 1},   {0, 0, 1},   {0, 0, 1},    {0, 0, 1},    {0, 1, 1},
                               {0, 1, 1},   {1, 1, 1},   {1, 1, 1},   {1, 1, 1},    {1, 1, 1},    {1, 1, 2},
                               {1, 1, 2},   {1, 1, 2},   {1, 1, 2},   {1, 2, 3},    {1, 2, 3},    {2, 2, 3},
                               {2, 2, 4},   {2, 3, 4},   {2, 3, 4},   {3, 3, 5},    {3, 4, 6},    {3, 4, 6},
                               {4, 5, 7},   {4, 5, 8},   {4, 6, 9},   {5, 7, 10},   {6, 8, 11},   {6, 8, 13},
                               {7, 10, 14}, {8, 11, 16}, {9, 12, 18}, {10, 13, 20}, {11, 15, 23}, {13, 17, 25}};

// One table for each bit depth, by index 0 to kMaxQp. Alpha, beta and tc0 grow with the depth: at
// two extra bits, index 16 holds alpha 4 << 2 = 16 and beta 2 << 2 = 8. The unscaled -1 in front
// moves the three tc0 columns to positions 1 to 3, the strengths that they belong to.
constexpr auto kThresholdsByDepth = [] {
  std::array<std::array<EdgeThresholds, kMaxQp + 1>, kMaxBitDepth - kMinBitDepth + 1> tables{};
  for (int extraBits = 0; extraBits <= kMaxBitDepth - kMinBitDepth; ++extraBits) {
    const auto scaled = [extraBits](int value) { return static_cast<int16_t>(value << extraBits); };
    const auto max = static_cast<int16_t>(maxSampleValue(kMinBitDepth + extraBits));
    tables[extraBits].fill({0, 0, max, {-1, 0, 0, 0}});
    for (int i = 0; kFirstActiveIndex + i <= kMaxQp; ++i) {
      tables[extraBits][kFirstActiveIndex + i] = {
          scaled(kAlpha[i]), scaled(kBeta[i]), max, {-1, scaled(kTc0[i][0]), scaled(kTc0[i][1]), scaled(kTc0[i][2])}};
    }
  }
  return tables;
}();

// A zero alpha or beta lets no sample difference pass the filter's test, so such an edge can be
// left out.
bool isActive(const EdgeThresholds& thresholds) { return thresholds.alpha != 0 && thresholds.beta != 0; }

template <EdgeDirection kDirection>
Block edgeAt(Block samples, int position) {
  return kDirection == kVerticalEdge ? samples.offset(position, 0) : samples.offset(0, position);
}

}  // namespace

EdgeFilter::EdgeFilter(const DeblockingContext& context, const VideoFormat& format, bool enhancement)
    : m_rcContext(context),
      m_rcLumaKernels(deblockingKernels(format.bitDepthLuma)),
      m_rcChromaKernels(deblockingKernels(format.bitDepthChroma)),
      m_rcLumaThresholds(kThresholdsByDepth[format.bitDepthLuma - kMinBitDepth]),
      m_rcChromaThresholds(kThresholdsByDepth[format.bitDepthChroma - kMinBitDepth]),
      m_bEnhancement(enhancement) {}

// Alpha and tc0 come from the row of indexA and beta from that of indexB, which part ways when the
// slice's two filter offsets differ.
EdgeFilter::PlaneThresholds EdgeFilter::deriveThresholds(const FilteredMb& mb, const MacroblockRecord& other) const {
  const auto lookUp = [&](int plane, const ThresholdTable& table) {
    const int qp = mb.getEdgeQp(plane, other);
    EdgeThresholds thresholds = table[mb.getIndexA(qp)];
    thresholds.beta = table[mb.getIndexB(qp)].beta;
    return thresholds;
  };
  return {lookUp(kLuma, m_rcLumaThresholds), lookUp(kCb, m_rcChromaThresholds), lookUp(kCr, m_rcChromaThresholds)};
}

bool EdgeFilter::filtersChroma(const FilteredMb& mb) const {
  return !m_bEnhancement || mb.parameters.disable_deblocking_filter_idc < kFilterLuma;
}

void EdgeFilter::filterMixedLeftEdge(const FilteredMb& mb) {
  for (const MacroblockRecord* left : mb.neighbours[kVerticalEdge].mbs) {
    if (!left) continue;
    const PlaneThresholds& thresholds = getThresholds(mb, *left);
    for (int plane = 0; plane < (filtersChroma(mb) ? kPlanes : 1); ++plane) {
      const auto filterLine = plane == kLuma ? filterLumaLine : filterChromaLine;
      for (int row = 0; row < kMbSize >> planeShift(plane); ++row) {
        const MixedLine line = mb.getMixedLine(plane, row);
        // The rows of the macroblock are shared out between the two left neighbours. Each pass
        // takes only the rows that touch its own neighbour, so one threshold lookup serves them
        // all.
        if (line.left != left) continue;
        filterLine(mb.samples[plane].row(row), 1, deriveMixedLeftStrength(m_rcContext, mb.record, line),
                   thresholds[plane]);
      }
    }
  }
}

void EdgeFilter::filterMixedTopEdge(const FilteredMb& mb) {
  for (int which = 0; which < 2; ++which) {
    const MacroblockRecord* above = mb.neighbours[kHorizontalEdge].mbs[which];
    if (!above) continue;
    const EdgeStrengths strengths = deriveMixedTopStrengths(m_rcContext, mb.record, *above);
    const PlaneThresholds& thresholds = getThresholds(mb, *above);
    m_rcLumaKernels.luma[kHorizontalEdge](mb.getMixedTopRows(kLuma, which), strengths, thresholds[kLuma]);
    if (!filtersChroma(mb)) continue;
    m_rcChromaKernels.chroma[kHorizontalEdge](mb.getMixedTopRows(kCb, which), mb.getMixedTopRows(kCr, which), strengths,
                                              &thresholds[kCb]);
  }
}

template <EdgeDirection kDirection>
void EdgeFilter::filterEdges(const FilteredMb& mb, const std::array<EdgeStrengths, 4>& edges) {
  const auto filterEdge = [&](int line, const PlaneThresholds& thresholds) {
    // Only luma depends on this test; chroma has a QP of its own and may still need filtering.
    if (isActive(thresholds[kLuma])) {
      m_rcLumaKernels.luma[kDirection](edgeAt<kDirection>(mb.samples[kLuma], 4 * line), edges[line], thresholds[kLuma]);
    }
    if (line & 1 || !filtersChroma(mb)) return;
    m_rcChromaKernels.chroma[kDirection](edgeAt<kDirection>(mb.samples[kCb], 2 * line),
                                         edgeAt<kDirection>(mb.samples[kCr], 2 * line), edges[line], &thresholds[kCb]);
  };
  // An edge whose strengths are all 0 is skipped. Where edge 0 has any strength, mbs[0] must
  // exist, as it is not tested here.
  if (edges[0]) filterEdge(0, getThresholds(mb, *mb.neighbours[kDirection].mbs[0]));
  if ((edges[1] | edges[2] | edges[3]) == 0) return;
  // Both sides of an inner edge have the macroblock's own QP, so one lookup serves all three.
  const PlaneThresholds& inner = getThresholds(mb, mb.record);
  for (int line = 1; line < 4; ++line) {
    if (edges[line]) filterEdge(line, inner);
  }
}

void EdgeFilter::filterMb(const FilteredMb& mb) {
  const MbStrengths strengths = deriveStrengths(m_rcContext, mb);
  if (mb.neighbours[kVerticalEdge].mixed) filterMixedLeftEdge(mb);
  filterEdges<kVerticalEdge>(mb, strengths[kVerticalEdge]);
  if (mb.neighbours[kHorizontalEdge].mixed) filterMixedTopEdge(mb);
  // The horizontal edges must come second, because they work on samples that the vertical edges
  // have changed.
  filterEdges<kHorizontalEdge>(mb, strengths[kHorizontalEdge]);
}

}  // namespace quarvel
