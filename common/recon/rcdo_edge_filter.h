#pragma once

#include "common/recon/deblocking_context.h"

namespace quarvel {

// The reduced-complexity loop filter: no boundary strengths, one decision for each eight luma samples of an edge, and
// chroma only beside intra macroblocks. Its tables are not scaled by the bit depth.
class RcdoEdgeFilter {
 public:
  RcdoEdgeFilter(const DeblockingContext& context, const VideoFormat& format)
      : m_rcContext(context), m_cFormat(format) {}

  void filterMb(const FilteredMb& mb) const;

 private:
  void filterEdge(const FilteredMb& mb, EdgeDirection direction, int line, const MacroblockRecord& p) const;
  void filterMixedEdge(const FilteredMb& mb, EdgeDirection direction, int plane) const;
  bool isDiscontinuous(const MacroblockRecord& p, const MacroblockRecord& q, EdgeDirection direction, int line,
                       int segment) const;

  const DeblockingContext& m_rcContext;
  VideoFormat m_cFormat;
};

}  // namespace quarvel
