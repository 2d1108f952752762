/*
 * Finds the quarter-sample vector with the least distortion plus vector cost for one block. Single
 * positions go through measure, while measureRing hands the kernels eight block addresses in one
 * call. For refineSubPel, bestOfRing picks between a centre and its ring, first at half and then
 * at quarter samples; refineSubPelRestricted scans a 3x3 table of costs instead. Neighbours
 * outside the range are measured before they are dropped, so the search planes must cover them
 * too.
 */
#include "encoder/search/sub_pel_motion_search.h"

namespace quarvel {
namespace {

using Directions = std::array<MotionVector, PredictionBatch::kSize>;
// The order settles ties, so sorting either list differently changes which vector wins among equal
// costs.
constexpr Directions kHalfOrder = {{{0, -1}, {0, 1}, {-1, 0}, {1, 0}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}}};
constexpr Directions kQuarterOrder = {{{0, -1}, {0, 1}, {-1, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {1, 1}}};

}  // namespace

ConstBlock predictFromSearchPlanes(const BlockMatch& match, const SubpelInterpolator& interpolator, MotionVector mv,
                                   Block scratch) {
  const auto& luma = match.reference->luma;
  const ConstHalfSamplePlanes planes = {{luma[0], luma[1], luma[2], luma[3]}};
  return interpolator.predictFromPlanes(scratch, planes.offset(match.x, match.y), mv, match.size);
}

// The first or second block of the half-sample grid whose average is the prediction at that vector.
inline const Sample* SubPelMotionSearch::locate(int x, int y, int which) const {
  // The shift rounds down and the mask keeps the fraction, so negative vectors work too: x = -3
  // gives column -1 and fraction 1, which is -1 + 1/4 = -3/4.
  return &m_cBlock.at(x >> 2, y >> 2) + m_rcMatch.reference->fractionOffsets[(x & 3) + 4 * (y & 3)][which];
}

inline MatchedVector SubPelMotionSearch::measure(MotionVector mv) const {
  alignas(32) Sample scratch[kMbSize * kMbSize];
  // An odd component means a quarter sample, which has to go through the interpolator; any other
  // vector is read straight from a plane.
  const ConstBlock prediction = (mv.x | mv.y) & 1
                                    ? predictFromSearchPlanes(m_rcMatch, m_rcInterpolator, mv, {scratch, kMbSize})
                                    : ConstBlock{locate(mv.x, mv.y, 0), m_cBlock.stride};
  return {mv, m_rcMeasures.single(m_rcMatch.target[kLuma], prediction) + m_cRate.getMvCost(mv.x, mv.y)};
}

// The half-sample ring lies around a whole sample.
template <SubPelMotionSearch::Ring R>
inline void SubPelMotionSearch::measureRing(MotionVector centre, BatchDistortions& costs) const {
  constexpr int kStep = static_cast<int>(R);
  constexpr Directions kOrder = R == Ring::Half ? kHalfOrder : kQuarterOrder;
  // Only the standard filter's quarter samples are averages of two neighbours on the grid.
  if (R == Ring::Quarter && m_rcInterpolator.getLumaFilter() != LumaFilter::Standard) {
    for (size_t i = 0; i < kOrder.size(); ++i) costs[i] = measure(centre + kOrder[i]).cost;
    return;
  }
  // A whole-sample centre passes unchanged. bestOfRing adds its step to the centre as given, so
  // the half ring needs such a centre for costs and vectors to agree.
  const int x = R == Ring::Half ? centre.x & ~3 : centre.x, y = R == Ring::Half ? centre.y & ~3 : centre.y;
  PredictionBatch batch;
  batch.stride = m_cBlock.stride;
#pragma GCC unroll 8
  for (size_t i = 0; i < kOrder.size(); ++i) {
    batch.first[i] = locate(x + kStep * kOrder[i].x, y + kStep * kOrder[i].y, 0);
    if (R == Ring::Quarter) batch.second[i] = locate(x + kOrder[i].x, y + kOrder[i].y, 1);
  }
  (R == Ring::Half ? m_rcMeasures.batch : m_rcMeasures.averagedBatch)(m_rcMatch.target[kLuma], batch, costs);
  const MvBitCostTable rate = m_cRate;
#pragma GCC unroll 8
  for (size_t i = 0; i < kOrder.size(); ++i) {
    costs[i] += rate.getMvCost(x + kStep * kOrder[i].x, y + kStep * kOrder[i].y);
  }
}

// A neighbour outside the range costs as much as the centre, which comes first and so keeps its place.
template <SubPelMotionSearch::Ring R>
inline void SubPelMotionSearch::dropOutOfRange(MotionVector centre, int64_t centreCost, BatchDistortions& costs) const {
  constexpr int kStep = static_cast<int>(R);
  constexpr Directions kOrder = R == Ring::Half ? kHalfOrder : kQuarterOrder;
  // With a rectangular range, two opposite corners inside prove that the whole ring is inside.
  if (m_cRange.contains(centre - MotionVector{kStep, kStep}) &&
      m_cRange.contains(centre + MotionVector{kStep, kStep})) {
    return;
  }
  for (size_t i = 0; i < kOrder.size(); ++i) {
    if (!m_cRange.contains(centre + MotionVector{kStep * kOrder[i].x, kStep * kOrder[i].y})) costs[i] = centreCost;
  }
}

template <SubPelMotionSearch::Ring R>
inline MatchedVector SubPelMotionSearch::bestOfRing(MatchedVector centre) const {
  BatchDistortions costs;
  measureRing<R>(centre.mv, costs);
  dropOutOfRange<R>(centre.mv, centre.cost, costs);
  // With its place in the order below it, the lowest cost is found without a branch.
  constexpr int kPlaces = 16;
  // A centre at cost 100 becomes 1600. Neighbour 2 at 99 becomes 1587, whose low four bits give
  // place 3 and whose quotient gives back 99; at 100 it would be 1603 and lose. Costs must stay
  // below 2^59 to fit.
  int64_t best = centre.cost * kPlaces;
#pragma GCC unroll 8
  for (int i = 0; i < PredictionBatch::kSize; ++i) best = std::min(best, costs[i] * kPlaces + i + 1);
  // Place 0 wraps to index 7, a legal entry whose step is then not used.
  const int place = best & (kPlaces - 1), index = (place - 1) & (PredictionBatch::kSize - 1);
  const MotionVector step = R == Ring::Half ? kHalfOrder[index] << 1 : kQuarterOrder[index];
  return {centre.mv + (place == 0 ? MotionVector() : step), best / kPlaces};
}

MatchedVector SubPelMotionSearch::refineSubPel(MotionVector start) const {
  return bestOfRing<Ring::Quarter>(bestOfRing<Ring::Half>(measure(start)));
}

// The nine positions are visited from each point of the half-sample grid among them, which decides between equal costs.
MatchedVector SubPelMotionSearch::refineSubPelRestricted(MotionVector start) const {
  BatchDistortions ringCosts;
  measureRing<Ring::Quarter>(start, ringCosts);
  int64_t costs[3][3];
  costs[1][1] = measure(start).cost;
  for (size_t i = 0; i < kQuarterOrder.size(); ++i) {
    costs[1 + kQuarterOrder[i].y][1 + kQuarterOrder[i].x] = ringCosts[i];
  }

  MatchedVector best;
  const auto visit = [&](MotionVector offset) {
    if (std::abs(offset.x) > 1 || std::abs(offset.y) > 1 || !m_cRange.contains(start + offset)) return;
    if (const int64_t cost = costs[1 + offset.y][1 + offset.x]; cost < best.cost) best = {start + offset, cost};
  };
  // Even coordinates give offset 0 alone, odd ones -1 and 1. From (5, 8) the first point is (4,
  // 8), and the start itself comes up only after (4, 7), (4, 9) and (5, 7), so it loses ties to
  // them.
  for (int x = -(start.x & 1); x <= 1; x += 2) {
    for (int y = -(start.y & 1); y <= 1; y += 2) {
      visit({x, y});
      for (const MotionVector step : kQuarterOrder) visit(step + MotionVector{x, y});
    }
  }
  return best;
}

}  // namespace quarvel
