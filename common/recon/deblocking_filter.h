#pragma once

namespace quarvel {

class MacroblockDataArray;
class Picture;
class SliceHeader;

struct DeblockingOptions {
  // A frame whose 4x4 luma blocks count as coded where they are not zero. Without it, the records' residual block masks
  // do.
  const Picture* residual = nullptr;
  // The boundary strengths of spatial layers next to I_BL macroblocks.
  bool interLayerRules = false;
  // Before inter-layer intra prediction: only edges between intra blocks, with the slices' inter-layer parameters.
  bool intraOnly = false;
  // The layer that will predict from the result; its SPS then chooses between the normal and the RCDO filter.
  const SliceHeader* upperLayer = nullptr;
};

// The loop filter (H.264 clause 8.7) with its scalable rules and its reduced-complexity variant. `header` is any slice
// of the picture and `frame` the whole frame, also for a field picture. Uncoded macroblocks are passed over.
class DeblockingFilter {
 public:
  void filterPicture(const SliceHeader& header, Picture& frame, const MacroblockDataArray& records,
                     const DeblockingOptions& options = {}) const;

  // The macroblock rows from firstRow up to endRow (both even in an MBAFF frame); the rows above must have been
  // filtered. Intra prediction needs unfiltered neighbours, so the row or pair of rows below must be reconstructed.
  void filterRows(const SliceHeader& header, Picture& frame, const MacroblockDataArray& records, int firstRow,
                  int endRow, const DeblockingOptions& options = {}) const;
};

}  // namespace quarvel
