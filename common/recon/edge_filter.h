#pragma once

#include "common/recon/deblocking_context.h"

namespace quarvel {

// Filters the edges of macroblocks as H.264 clause 8.7.2 does.
class EdgeFilter {
 public:
  // `enhancement`: the layer honours the idc values that leave chroma out.
  EdgeFilter(const DeblockingContext& context, const VideoFormat& format, bool enhancement);

  void filterMb(const FilteredMb& mb) const;

 private:
  // The thresholds of the three planes along one edge.
  using PlaneThresholds = std::array<EdgeThresholds, kPlanes>;

  // By indexA, and beta by indexB.
  using ThresholdTable = std::array<EdgeThresholds, kMaxQp + 1>;

  PlaneThresholds getThresholds(const FilteredMb& mb, const MacroblockRecord& other) const;
  bool filtersChroma(const FilteredMb& mb) const;
  void filterMixedLeftEdge(const FilteredMb& mb) const;
  void filterMixedTopEdge(const FilteredMb& mb) const;
  template <EdgeDirection kDirection>
  void filterEdges(const FilteredMb& mb, const std::array<EdgeStrengths, 4>& edges, const PlaneThresholds& inner) const;

  const DeblockingContext& m_rcContext;
  const DeblockingKernels& m_rcLumaKernels;
  const DeblockingKernels& m_rcChromaKernels;
  const ThresholdTable& m_rcLumaThresholds;
  const ThresholdTable& m_rcChromaThresholds;
  bool m_bEnhancement;
};

}  // namespace quarvel
