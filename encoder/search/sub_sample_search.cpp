/*
 * Refines a block's vector by costing rings of eight neighbours, passed in as displacements in
 * quarter samples. refine nests two bestOfRing calls, so the winner of the half-sample ring, with
 * its cost, becomes the centre of the quarter-sample one. refineRestricted measures the quarter
 * ring once and settles ties by its own visiting order. No range is checked here, so the planes
 * must cover the neighbours of whatever start the caller passes.
 */
#include "encoder/search/sub_sample_search.h"

namespace quarvel {
namespace {

constexpr std::array<MotionVector, 8> kHalfRing = {
    {{0, -2}, {0, 2}, {-2, 0}, {2, 0}, {-2, -2}, {2, -2}, {-2, 2}, {2, 2}}};
constexpr std::array<MotionVector, 8> kQuarterRing = {
    {{0, -1}, {0, 1}, {-1, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {1, 1}}};

}  // namespace

ConstBlock predictFromSearchPlanes(const BlockMatch& match, const SubpelInterpolator& interpolator, MotionVector mv,
                                   Block scratch) {
  const auto& luma = match.reference->luma;
  const ConstHalfSamplePlanes planes = {{luma[0], luma[1], luma[2], luma[3]}};
  return interpolator.predictFromPlanes(scratch, planes.offset(match.x, match.y), mv, match.size);
}

SubSampleSearch::SubSampleSearch(const BlockMatch& match, const SubpelInterpolator& interpolator,
                                 const DistortionKernels::Measures& measures, MvBitCost rate)
    : m_rcMatch(match), m_rcInterpolator(interpolator), m_rcMeasures(measures), m_cRate(rate) {}

MatchedVector SubSampleSearch::measure(MotionVector mv) const {
  alignas(32) Sample scratch[kMbSize * kMbSize];
  // The prediction may lie in scratch, so its distortion has to be taken before this method
  // returns.
  const ConstBlock prediction = predictFromSearchPlanes(m_rcMatch, m_rcInterpolator, mv, {scratch, kMbSize});
  return {mv, m_rcMeasures.single(m_rcMatch.target[kLuma], prediction) + m_cRate.getMvCost(mv.x, mv.y)};
}

// onHalfGrid is the caller's promise that the neighbours fall on half-sample positions, where one
// block is the prediction; otherwise two blocks are averaged.
void SubSampleSearch::measureRing(MotionVector centre, const Ring& ring, bool onHalfGrid,
                                  BatchDistortions& costs) const {
  // Only the standard filter's quarter samples are averages of two neighbours on the grid.
  if (!onHalfGrid && m_rcInterpolator.getLumaFilter() != LumaFilter::Standard) {
    for (size_t i = 0; i < ring.size(); ++i) costs[i] = measure(centre + ring[i]).cost;
    // These costs hold the vector cost already, so the addition below has to be skipped.
    return;
  }
  const SearchPlanes& reference = *m_rcMatch.reference;
  const ConstBlock block = reference.luma[kFullSample].offset(m_rcMatch.x, m_rcMatch.y);
  PredictionBatch batch;
  batch.stride = block.stride;
  for (size_t i = 0; i < ring.size(); ++i) {
    const int x = centre.x + ring[i].x, y = centre.y + ring[i].y;
    // The shift rounds down and the mask keeps the remainder: (-2, 5) reads column -1 and row 1
    // with fractions 2 and 1, so entry 2 + 4 * 1 = 6.
    const auto& offsets = reference.fractionOffsets[(x & 3) + 4 * (y & 3)];
    batch.first[i] = &block.at(x >> 2, y >> 2) + offsets[0];
    batch.second[i] = &block.at(x >> 2, y >> 2) + offsets[1];
  }
  (onHalfGrid ? m_rcMeasures.batch : m_rcMeasures.averagedBatch)(m_rcMatch.target[kLuma], batch, costs);
  for (size_t i = 0; i < ring.size(); ++i) costs[i] += m_cRate.getMvCost(centre.x + ring[i].x, centre.y + ring[i].y);
}

MatchedVector SubSampleSearch::bestOfRing(MatchedVector centre, const Ring& ring, bool onHalfGrid) const {
  BatchDistortions costs;
  measureRing(centre.mv, ring, onHalfGrid, costs);
  MatchedVector best = centre;
  for (size_t i = 0; i < ring.size(); ++i) {
    // Only a strictly lower cost wins, so the centre keeps a tie and an earlier neighbour beats a
    // later one.
    if (costs[i] < best.cost) best = {centre.mv + ring[i], costs[i]};
  }
  return best;
}

MatchedVector SubSampleSearch::refine(MotionVector start) const {
  return bestOfRing(bestOfRing(measure(start), kHalfRing, true), kQuarterRing, false);
}

// The nine positions are visited from each point of the half-sample grid among them, which decides between equal costs.
MatchedVector SubSampleSearch::refineRestricted(MotionVector start) const {
  BatchDistortions ringCosts;
  measureRing(start, kQuarterRing, false, ringCosts);
  int64_t costs[3][3];
  costs[1][1] = measure(start).cost;
  // Rows are y and columns x: the neighbour (1, -1) goes to costs[0][2].
  for (size_t i = 0; i < kQuarterRing.size(); ++i) costs[1 + kQuarterRing[i].y][1 + kQuarterRing[i].x] = ringCosts[i];

  MatchedVector best;
  const auto visit = [&](MotionVector offset) {
    if (std::abs(offset.x) > 1 || std::abs(offset.y) > 1) return;
    // Positions are reached more than once, which is harmless because a cost cannot be lower than
    // itself.
    if (const int64_t cost = costs[1 + offset.y][1 + offset.x]; cost < best.cost) best = {start + offset, cost};
  };
  // For a start of (6, 3), x is 0 and y takes -1 and 1, so the scan spreads from (6, 2) and then
  // (6, 4).
  for (int x = -(start.x & 1); x <= 1; x += 2) {
    for (int y = -(start.y & 1); y <= 1; y += 2) {
      visit({x, y});
      for (const MotionVector step : kQuarterRing) visit(step + MotionVector{x, y});
    }
  }
  return best;
}

}  // namespace quarvel
