#pragma once

#include <algorithm>
#include <span>

#include "common/macroblock/macroblock_motion.h"
#include "encoder/search/block_match.h"
#include "encoder/search/zonal_pattern.h"

namespace quarvel {

// A rectangle of displacements; both corners belong to it.
struct SearchWindow {
  SearchPoint low;
  SearchPoint high;

  constexpr bool contains(SearchPoint at) const {
    return at.x >= low.x && at.x <= high.x && at.y >= low.y && at.y <= high.y;
  }
  constexpr SearchPoint nearestTo(MotionVector mv) const {
    return {clip3(low.x, high.x, mv.x >> 2), clip3(low.y, high.y, mv.y >> 2)};
  }
  constexpr SearchWindow around(SearchPoint centre, int range) const {
    return {{std::max(low.x, centre.x - range), std::max(low.y, centre.y - range)},
            {std::min(high.x, centre.x + range), std::min(high.y, centre.y + range)}};
  }
};

// One search for the best whole-sample vector of a block. Among equal costs the position visited first wins.
class FullSampleSearch {
 public:
  struct Setup {
    const DistortionKernels& kernels;
    Metric metric;
    bool withChroma;  // adds the SAD of both chroma blocks
    MvBitCostTable rate;
    SearchWindow limits;
    int range;
  };

  FullSampleSearch(const BlockMatch& match, const Setup& setup);

  // A `scout` pattern first looks for a good position, which spares most of a wide window from being measured.
  MotionVector searchBlock(MotionVector start, const ZonalPattern* scout);
  MotionVector searchSpiral(MotionVector start);
  MotionVector searchLog(MotionVector start, std::span<const MvRef> candidates, int firstStep);
  MotionVector searchZonal(MotionVector start, std::span<const MvRef> candidates, const ZonalPattern& pattern);

 private:
  // True if the position is the new best.
  bool check(SearchPoint at) {
    const int64_t rate = m_rcSetup.rate.getMvCost(4 * at.x, 4 * at.y);
    if (rate >= m_iBestCost) return false;
    Distortion distortion = m_pfMeasure(m_rcMatch.target[kLuma], m_cReference.offset(at.x, at.y));
    if (m_rcSetup.withChroma) distortion += measureChroma(at);
    if (rate + distortion >= m_iBestCost) return false;
    m_iBestCost = rate + distortion;
    m_cBest = at;
    return true;
  }
  Distortion measureChroma(SearchPoint at) const;
  void startAt(MotionVector start, std::span<const MvRef> candidates);
  bool hasKernels() const { return m_rcSetup.metric == Metric::Sad && !m_rcSetup.withChroma; }
  WindowSearch describeWindow() const;
  void checkRaster(int step);
  MotionVector getBest() const { return {4 * m_cBest.x, 4 * m_cBest.y}; }

  SearchPoint descend(int step);
  bool mayStep(SearchPoint from, SearchPoint direction, int step, SearchPoint lastDirection) const;

  ZonalMove checkDiamonds(const ZonalPattern& pattern);
  bool checkFlanks(SearchPoint direction);

  const BlockMatch& m_rcMatch;
  const Setup& m_rcSetup;
  const ConstBlock m_cReference;
  const DistortionKernels::Measure m_pfMeasure;
  SearchWindow m_cWindow;
  SearchPoint m_cBest;
  int64_t m_iBestCost = kNoMatch;
};

}  // namespace quarvel
