#pragma once

#include "encoder/mode/macroblock_request.h"
#include "encoder/slice/encoder_control_manager.h"
#include "encoder/slice/slice_context.h"

namespace quarvel {

class MotionInfoFile;

// Walks the macroblocks of a slice: has each one decided, and writes it into the NAL unit that the caller has opened
// with the slice's header and will close.
class SliceDataEncoder {
 public:
  explicit SliceDataEncoder(EncoderControlManager& tools) : m_rcTools(tools) {}

  // The single-layer mode: the reconstruction replaces the source in `picture`.
  ResultCode encodeAvcSlice(const SliceContext& slice, Picture& picture, double lambda);

  // An I or P slice of a key picture. In an MBAFF frame the source must not be the reconstruction.
  ResultCode encodeKeySlice(const SliceContext& slice, const MacroblockRequest& request);

  // Non-key pictures: modes and motion first, without writing; later the residual against that prediction.
  // `motionFile` may be null; one that is being read replaces the estimation.
  ResultCode estimateSlice(const SliceContext& slice, const MacroblockRequest& request, MotionInfoFile* motionFile);
  ResultCode encodeResidualSlice(const SliceContext& slice, const MacroblockRequest& intra,
                                 const ResidualRequest& inter);

  // Writes the macroblocks of a coded slice once more, for a redundant picture.
  ResultCode repeatSlice(const SliceContext& slice);

  // Estimates the explicit weights of the slice, if it has any, from its source frame and its references.
  static void initWeightedPrediction(SliceHeader& header, const Picture& source, const ReferenceLists& lists);

 private:
  ResultCode decideKeyMb(const SliceContext& slice, MacroblockNeighbourhood& mb, MacroblockRequest request,
                         double& cost);
  ResultCode estimateMb(const SliceContext& slice, MacroblockNeighbourhood& mb, MacroblockRequest request,
                        double& cost);

  EncoderControlManager& m_rcTools;
};

}  // namespace quarvel
