#pragma once

#include "common/recon/deblocking_context.h"

namespace quarvel {

// Filters the edges of macroblocks as H.264 clause 8.7.2 does.
class EdgeFilter {
 public:
  // `enhancement`: the layer honours the idc values that leave chroma out.
  EdgeFilter(const DeblockingContext& context, const VideoFormat& format, bool enhancement);

  void filterMb(const FilteredMb& mb);

 private:
  // The thresholds of the three planes along one edge.
  using PlaneThresholds = std::array<EdgeThresholds, kPlanes>;

  // By indexA, and beta by indexB.
  using ThresholdTable = std::array<EdgeThresholds, kMaxQp + 1>;

  // What the thresholds of an edge follow from.
  struct ThresholdKey {
    const SliceRecord* slice = nullptr;
    int qp = 0;
    int otherQp = 0;

    bool operator==(const ThresholdKey&) const = default;
  };

  // Valid until the next call.
  const PlaneThresholds& getThresholds(const FilteredMb& mb, const MacroblockRecord& other) {
    const ThresholdKey key{&mb.slice, deblockingQp(mb.record), deblockingQp(other)};
    if (key != m_cLastKey) {
      m_cLastKey = key;
      m_cLastThresholds = deriveThresholds(mb, other);
    }
    return m_cLastThresholds;
  }

  PlaneThresholds deriveThresholds(const FilteredMb& mb, const MacroblockRecord& other) const;
  bool filtersChroma(const FilteredMb& mb) const;
  void filterMixedLeftEdge(const FilteredMb& mb);
  void filterMixedTopEdge(const FilteredMb& mb);
  template <EdgeDirection kDirection>
  void filterEdges(const FilteredMb& mb, const std::array<EdgeStrengths, 4>& edges);

  const DeblockingContext& m_rcContext;
  const DeblockingKernels& m_rcLumaKernels;
  const DeblockingKernels& m_rcChromaKernels;
  const ThresholdTable& m_rcLumaThresholds;
  const ThresholdTable& m_rcChromaThresholds;
  bool m_bEnhancement;
  ThresholdKey m_cLastKey;
  PlaneThresholds m_cLastThresholds{};
};

}  // namespace quarvel
