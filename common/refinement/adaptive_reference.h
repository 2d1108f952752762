#pragma once

#include <memory>
#include <span>
#include <vector>

#include "common/macroblock/macroblock_neighbourhood.h"
#include "common/recon/motion_compensator.h"
#include "common/recon/transformer.h"
#include "common/refinement/refinement_mb.h"

namespace quarvel {

// Key pictures are predicted from base representations, so that a cut causes no lasting drift. The adaptive reference
// wins back part of what refinement added to those references: it compensates that difference, and damps it where the
// base quality has coefficients of its own.
class AdaptiveReference {
 public:
  // `header` is of the base quality; `refinement` gives the two weights.
  AdaptiveReference(const SliceHeader& header, const SliceHeader& refinement);

  // The next entry of list 0. Without both pictures its difference is zero.
  ResultCode appendReference(const Picture* refined, const Picture* base);

  // These add to the prediction of inter macroblocks.
  ResultCode compensateMbUnclipped(const MacroblockNeighbourhood& motion, const RefinementMb& mb,
                                   Planes prediction) const;
  ResultCode compensatePictureUnclipped(const SliceHeader& header, MacroblockDataArray& motion,
                                        std::span<const RefinementMb> mbs, Picture& prediction) const;

 private:
  bool isSilent() const { return m_iBlockWeight == 0 && m_iCoefficientWeight == 0; }
  void applyBaseReferenceWeights(const RefinementMb& mb, Planes difference) const;
  void weighLuma(const RefinementMb& mb, Block luma) const;
  void weighChroma(const BaseSignificance& base, int plane, Block samples) const;
  void weigh4x4(const BaseSignificance& base, int firstEntry, Block samples) const;
  void weigh8x8(const BaseSignificance& base, int firstEntry, Block samples) const;

  int m_iBlockWeight;  // in 32nds
  int m_iCoefficientWeight;
  std::vector<std::unique_ptr<Picture>> m_apcDifferences;
  ReferenceLists m_cLists;
  MotionCompensator m_cCompensator;
  Transformer m_cTransformer;
};

}  // namespace quarvel
