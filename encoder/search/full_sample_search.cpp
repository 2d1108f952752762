/*
 * Finds the whole-sample displacement with the lowest distortion plus vector rate for one block,
 * in raster, spiral, logarithmic or zonal order. The searches share one best position and its
 * cost, which are updated either by check(), where a position can fail on its rate alone before it
 * is measured, or from the result of a window kernel. Except for the spiral, a search begins with
 * startAt(), which sets the window and the first best that later steps move from. The best cost is
 * not reset, so an object serves a single search.
 */
#include "encoder/search/full_sample_search.h"

namespace quarvel {
namespace {

// The zonal search scans its whole window in these steps when the best position was found farther away than that.
constexpr int kRasterStep = 3;

}  // namespace

FullSampleSearch::FullSampleSearch(const BlockMatch& match, const Setup& setup)
    : m_rcMatch(match),
      m_rcSetup(setup),
      m_cReference(match.reference->luma[0].offset(match.x, match.y)),
      m_pfMeasure(setup.kernels.get(setup.metric, match.size.width, match.size.height).single) {}

// Halving the displaced position rounds down to a whole chroma sample: a block at 16 moved by -3
// is read at 13 >> 1 = 6, two samples left of its own 8.
Distortion FullSampleSearch::measureChroma(SearchPoint at) const {
  const BlockSize size = m_rcMatch.size.halved();
  Distortion sum = 0;
  for (const int plane : {kCb, kCr}) {
    const ConstBlock reference =
        m_rcMatch.reference->chroma[plane - kCb].offset((m_rcMatch.x + at.x) >> 1, (m_rcMatch.y + at.y) >> 1);
    sum += sumOfAbsoluteDifferences(m_rcMatch.target[plane], reference, size.width, size.height);
  }
  return sum;
}

// The candidates may lie outside the window.
void FullSampleSearch::startAt(MotionVector start, std::span<const MvRef> candidates) {
  const SearchPoint centre = m_rcSetup.limits.nearestTo(start);
  m_cWindow = m_rcSetup.limits.around(centre, m_rcSetup.range);
  check(centre);
  for (const MvRef& candidate : candidates) {
    // Costs must be strictly lower to win, so measuring the current best again could change
    // nothing.
    if (const SearchPoint at = m_rcSetup.limits.nearestTo(candidate.mv); at != m_cBest) check(at);
  }
}

WindowSearch FullSampleSearch::describeWindow() const {
  const SearchPoint low = m_cWindow.low;
  // Column 0 and row 0 stand for the window's low corner. The vector differences are in quarter
  // samples: with low.x = -16 and a predictor of 5 the first is -69, and each further column adds
  // 4.
  return {.target = m_rcMatch.target[kLuma],
          .reference = m_cReference.offset(low.x, low.y),
          .sums = m_rcMatch.reference->tileSums.offset(m_rcMatch.x + low.x, m_rcMatch.y + low.y),
          .columns = m_cWindow.high.x - low.x + 1,
          .rows = m_cWindow.high.y - low.y + 1,
          .firstDifferenceX = 4 * low.x - m_rcSetup.rate.predictor.x,
          .firstDifferenceY = 4 * low.y - m_rcSetup.rate.predictor.y,
          .rateFactor = m_rcSetup.rate.factor};
}

// The best position so far counts as visited before a coarse raster, and in its turn on the raster of all positions.
void FullSampleSearch::checkRaster(int step) {
  const bool bestIsOnRaster = step == 1;
  const SearchPoint low = m_cWindow.low;
  if (!hasKernels()) {
    // Raising the cost by one lets the raster accept an equal cost, so a tie goes to the first
    // position in raster order. With a best of 100 the limit becomes 101, and the old best is
    // taken again unless another position reaches 100 before it.
    if (bestIsOnRaster) ++m_iBestCost;
    for (int y = low.y; y <= m_cWindow.high.y; y += step) {
      for (int x = low.x; x <= m_cWindow.high.x; x += step) check({x, y});
    }
    return;
  }
  const WindowMatch known = {m_iBestCost, bestIsOnRaster ? m_cBest.y - low.y : -1, m_cBest.x - low.x};
  const auto searchWindow = m_rcSetup.kernels.searchWindow[blockSizeIndex(m_rcMatch.size.width, m_rcMatch.size.height)];
  const WindowMatch best = searchWindow(describeWindow(), step, known);
  // A negative row means that nothing beat the known best, which then stays.
  if (best.row < 0) return;
  m_cBest = low + SearchPoint{best.column, best.row};
  m_iBestCost = best.cost;
}

MotionVector FullSampleSearch::searchBlock(MotionVector start, const ZonalPattern* scout) {
  // Every round but the last strictly lowers the best cost, so the loop ends.
  startAt(start, {});
  while (scout && checkDiamonds(*scout).distance != 0) continue;
  checkRaster(1);
  return getBest();
}

// The centre moves inwards until the spiral fits the limits; in a picture too small for that, it is cut.
MotionVector FullSampleSearch::searchSpiral(MotionVector start) {
  const int range = m_rcSetup.range;
  const SearchWindow& limits = m_rcSetup.limits;
  const SearchWindow centres = {limits.low + SearchPoint{range, range}, limits.high - SearchPoint{range, range}};
  const SearchPoint centre = centres.nearestTo(start);
  // The limits are tested here because this search never sets m_cWindow.
  const auto visit = [&](int x, int y) {
    if (const SearchPoint at = centre + SearchPoint{x, y}; limits.contains(at)) check(at);
  };
  visit(0, 0);
  for (int ring = 1; ring <= range; ++ring) {
    // The rows leave out the corners, which the columns below include, so no position comes twice:
    // ring 1 has 2 positions here and 6 there.
    for (int x = 1 - ring; x < ring; ++x) {
      visit(x, -ring);
      visit(x, ring);
    }
    for (int y = -ring; y <= ring; ++y) {
      visit(-ring, y);
      visit(ring, y);
    }
  }
  return getBest();
}

// Never back the way it came, and never onto the window's upper bounds.
bool FullSampleSearch::mayStep(SearchPoint from, SearchPoint direction, int step, SearchPoint lastDirection) const {
  const auto allows = [](int sign, int lastSign, int to, int low, int high) {
    // The lower bound is inclusive and the upper one exclusive. A last direction of zero on an
    // axis closes nothing there.
    return sign == 0 || (sign != -lastSign && (sign < 0 ? to >= low : to < high));
  };
  const SearchPoint to = from + direction * step;
  return allows(direction.x, lastDirection.x, to.x, m_cWindow.low.x, m_cWindow.high.x) &&
         allows(direction.y, lastDirection.y, to.y, m_cWindow.low.y, m_cWindow.high.y);
}

// Walks along the axes while that pays, and returns the direction of the last move.
SearchPoint FullSampleSearch::descend(int step) {
  for (SearchPoint lastDirection;;) {
    const SearchPoint from = m_cBest;
    SearchPoint taken;
    // All steps start from the same point while check() raises the bar with each success, so the
    // last direction taken is the best one.
    for (const SearchPoint direction : {kLeft, kRight, kUp, kDown}) {
      if (mayStep(from, direction, step, lastDirection) && check(from + direction * step)) taken = direction;
    }
    if (m_cBest == from) return lastDirection;
    lastDirection = taken;
  }
}

MotionVector FullSampleSearch::searchLog(MotionVector start, std::span<const MvRef> candidates, int firstStep) {
  startAt(start, candidates);
  SearchPoint lastDirection;
  // Halving ends at single samples, as in 8, 4, 2, 1. Only the direction of that last pass is
  // kept, and it decides which diagonals are still open below.
  for (int step = firstStep; step >= 1; step /= 2) lastDirection = descend(step);
  const SearchPoint from = m_cBest;
  for (const SearchPoint direction : {kLeft + kUp, kLeft + kDown, kRight + kUp, kRight + kDown}) {
    if (mayStep(from, direction, 1, lastDirection)) check(from + direction);
  }
  return getBest();
}

// Around the best position; returns how it moved.
ZonalMove FullSampleSearch::checkDiamonds(const ZonalPattern& pattern) {
  const SearchPoint centre = m_cBest;
  int found = -1;
  if (hasKernels()) {
    const auto searchAround =
        m_rcSetup.kernels.searchAround[blockSizeIndex(m_rcMatch.size.width, m_rcMatch.size.height)];
    // The kernel's cost is stored even when its index is negative, so it must then equal the cost
    // passed in.
    const PatternMatch match = searchAround(describeWindow(), pattern.around(centre - m_cWindow.low), m_iBestCost);
    found = match.index;
    m_iBestCost = match.cost;
  } else {
    for (int i = 0; i < pattern.getSize(); ++i) {
      // Offsets count from the saved centre, as check() moves m_cBest during the loop.
      if (const SearchPoint at = centre + pattern.getOffset(i); m_cWindow.contains(at) && check(at)) found = i;
    }
  }
  if (found < 0) return {};
  m_cBest = centre + pattern.getOffset(found);
  return pattern.getMove(found);
}

// The two neighbours of a best position next to the centre that no diamond has covered. True if one is better.
bool FullSampleSearch::checkFlanks(SearchPoint direction) {
  // Seen from the centre, a best at (1, 0) leads to (2, -1) and (2, 1), and one at (1, 1) to (2,
  // 1) and (1, 2). The order of the two matters only for equal costs.
  const SearchPoint best = m_cBest, across = {direction.x, 0}, along = {0, direction.y};
  std::array<SearchPoint, 2> flanks = {across, along};
  if (direction == kUp + kRight) flanks = {along, across};
  if (direction.x == 0) flanks = {direction + kLeft, direction + kRight};
  if (direction.y == 0) flanks = {direction + SearchPoint{0, -direction.x}, direction + SearchPoint{0, direction.x}};
  for (const SearchPoint flank : flanks) {
    if (m_cWindow.contains(best + flank)) check(best + flank);
  }
  return m_cBest != best;
}

MotionVector FullSampleSearch::searchZonal(MotionVector start, std::span<const MvRef> candidates,
                                           const ZonalPattern& pattern) {
  startAt(start, candidates);
  // The zero vector competes even when the window around the start does not reach it.
  check({0, 0});
  ZonalMove move = checkDiamonds(pattern);
  // A window of 65 by 65 positions takes 22 by 22 checks this way. The distance in `move` stays as
  // it was, so the loop below searches around the best position even if the raster found nothing.
  if (move.distance > kRasterStep) checkRaster(kRasterStep);
  while (move.distance != 0) {
    // A better flank becomes the centre of the next diamonds; without one the search is over.
    if (move.distance == 1 && !checkFlanks(move.direction)) break;
    move = checkDiamonds(pattern);
  }
  return getBest();
}

}  // namespace quarvel
