#pragma once

#include "common/interlayer/inter_layer_predictor.h"
#include "common/macroblock/macroblock_neighbourhood.h"
#include "common/picture/mb_sample_buffer.h"
#include "common/recon/control_manager.h"

namespace quarvel {

// The frames that a slice reads and writes besides its references. Only the target is always there.
struct SlicePictures {
  Picture* target = nullptr;
  Picture* residual = nullptr;    // receives the residual of inter macroblocks, and zero for intra ones
  Picture* prediction = nullptr;  // receives what each macroblock's residual is added to
  InterLayerData* base = nullptr;
  bool compensates = true;  // else inter macroblocks leave the target and the prediction alone
  bool keepsCoefficients = false;
};

// Turns the parsed macroblocks of one slice into samples. The tools are set up for the slice.
class MacroblockReconstructor {
 public:
  MacroblockReconstructor(ControlManager& tools, const SliceHeader& header, const SlicePictures& pictures);

  // Completes the mode and the motion, from the base layer and from the neighbours.
  ResultCode deriveMotion(MacroblockNeighbourhood& neighbourhood) const;
  ResultCode reconstructMb(const MacroblockNeighbourhood& neighbourhood);

 private:
  void inheritCoefficients(const MacroblockNeighbourhood& neighbourhood);
  void inheritTransformSize(MacroblockRecord& mb, const MacroblockRecord& base) const;
  void rewriteAvcMacroblock(MacroblockRecord& mb, const MacroblockRecord& base);

  ResultCode reconstructInter(const MacroblockNeighbourhood& neighbourhood, const Planes& samples);
  ResultCode predictInter(const MacroblockNeighbourhood& neighbourhood, const Planes& samples) const;
  void addCoefficients(const MacroblockNeighbourhood& neighbourhood, const Planes& residual);

  ResultCode reconstructIntra(const MacroblockNeighbourhood& neighbourhood, const Planes& samples);
  ResultCode reconstructIntraNxN(const MacroblockNeighbourhood& neighbourhood, Block luma) const;
  void keepPrediction(const MacroblockNeighbourhood& neighbourhood, const ConstPlanes& samples) const;

  Transformer& m_rcTransformer;
  IntraPredictor& m_rcIntraPredictor;
  const MotionCompensator& m_rcCompensator;
  const SliceHeader& m_rcHeader;
  const SlicePictures m_cPictures;
  const VideoFormat m_cFormat;
  int m_iRewrittenQp;  // of the previous macroblock
};

}  // namespace quarvel
