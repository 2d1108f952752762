#pragma once

#include "encoder/mode/macroblock_request.h"
#include "encoder/mode/mode_decision.h"

namespace quarvel {

// Decides how each macroblock is coded: it tries candidates in a fixed order, keeps the one of the lowest Lagrangian
// cost and stores it into the macroblock's record, ready for the syntax writer. It owns the tools that it works with.
class MacroblockEncoder {
 public:
  explicit MacroblockEncoder(const MotionSearchParams& searchParams) : m_cDecision(searchParams) {}

  void initSlice(const SliceHeader& header) { m_cDecision.context.initSlice(header); }

  // The single-layer mode: the reconstruction replaces the source in `picture`.
  ResultCode encodeAvcModeMb(MacroblockNeighbourhood& mb, Picture& picture, double lambda);

  // Key pictures, and the intra macroblocks of the others. Both code at the QP of the macroblock's record.
  ResultCode encodeIntraMb(MacroblockNeighbourhood& mb, const MacroblockRequest& request, double& cost);
  ResultCode encodeInterMb(MacroblockNeighbourhood& mb, const MacroblockRequest& request, double& cost);

  // Non-key pictures: first mode and motion at the slice's QP, later the residual around the QP of the record.
  ResultCode estimateMb(MacroblockNeighbourhood& mb, const MacroblockRequest& request, double& cost);
  ResultCode reencodeResidual(MacroblockNeighbourhood& mb, const ResidualRequest& request);

  // Stores the prediction of a decided macroblock into `target`; zero for an intra macroblock.
  enum class Smoothing { Off, AsFlagged, On };
  ResultCode motionCompensateMb(const MacroblockNeighbourhood& mb, Picture& target, const Picture* baseTexture,
                                Smoothing smoothing);

  // For decisions with an order of their own.
  ModeDecision& getDecision() { return m_cDecision; }

 private:
  // The inter entries of the scalable slices share their flow: key pictures are coded at once, the others estimated.
  enum class Stage { Coding, Estimation };

  // The kinds of candidate that a macroblock may have.
  struct Gates {
    bool intra = true;
    bool inter = true;
    bool ownModes = true;  // those without base_mode_flag
  };

  // Names the picture and the macroblock of a failure.
  static ResultCode locateFault(const MacroblockNeighbourhood& mb, ResultCode result);
  ResultCode decideAvcModeMb(MacroblockNeighbourhood& mb, Picture& picture, double lambda);
  ResultCode decideIntraMb(double& cost);
  Gates getGates() const;
  ResultCode decideInterMb(Stage stage, double& cost);
  ResultCode estimateAllModes(Stage stage);
  ResultCode estimateSkip();
  bool searchesWithResidualPrediction() const;
  ResultCode estimateWithResidualPrediction();
  ResultCode estimateWithoutResidualPrediction(Stage stage);
  ResultCode recodeAgainstSliceLists();
  ResultCode codeLowComplexityWinner(Stage stage);
  ResultCode finishMb(Stage stage, double& cost);

  ModeDecision m_cDecision;
};

}  // namespace quarvel
