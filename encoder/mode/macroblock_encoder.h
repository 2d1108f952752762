#pragma once

#include "common/base/block.h"
#include "common/base/result_code.h"
#include "encoder/config/encoder_config.h"
#include "encoder/mode/macroblock_request.h"

namespace quarvel {

class MacroblockNeighbourhood;
class SliceHeader;

// Decides how each macroblock is coded: it tries candidates in a fixed order, keeps the one of the lowest Lagrangian
// cost and stores it into the macroblock's record, ready for the syntax writer. It owns the tools that it works with.
class MacroblockEncoder {
 public:
  explicit MacroblockEncoder(const MotionSearchParams& searchParams);

  void initSlice(const SliceHeader& header);

  // The single-layer mode: the reconstruction replaces the source in `picture`.
  ResultCode encodeAvcModeMb(MacroblockNeighbourhood& mb, Picture& picture, double lambda);

  // Key pictures, and the intra macroblocks of the others. Both code at the QP of the macroblock's record.
  ResultCode encodeIntraMb(MacroblockNeighbourhood& mb, const MacroblockRequest& request, double& cost);
  ResultCode encodeInterMb(MacroblockNeighbourhood& mb, const MacroblockRequest& request, double& cost);

  // Non-key pictures: first mode and motion at the slice's QP, later the residual around the QP of the record.
  ResultCode estimateMb(MacroblockNeighbourhood& mb, const MacroblockRequest& request, double& cost);
  ResultCode reencodeResidual(MacroblockNeighbourhood& mb, const ResidualRequest& request, bool& coded);

  // Stores the prediction of a decided macroblock into `target`; zero for an intra macroblock.
  enum class Smoothing { Off, AsFlagged, On };
  ResultCode motionCompensateMb(const MacroblockNeighbourhood& mb, Picture& target, const Picture* baseTexture,
                                Smoothing smoothing);
};

}  // namespace quarvel
