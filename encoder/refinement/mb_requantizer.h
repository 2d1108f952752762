#pragma once

#include "common/base/block.h"
#include "common/recon/transformer.h"
#include "common/refinement/refinement_mb.h"

namespace quarvel {

// Finds the refinement levels of a macroblock that has a residual already: it quantises what the known coefficients
// leave, and drops new coefficients that are not worth their bits.
class MbRequantizer {
 public:
  // The transformer is at the QP of the macroblock's layer. `keepsAllLuma` exempts luma from the cost rule.
  MbRequantizer(const Transformer& transformer, RefinementMb& mb, bool keepsAllLuma);

  // `target` is the source less the prediction and the base layer's residual.
  void requantizeMb(ConstPlanes target);

 private:
  void requantizeLuma(ConstBlock target);
  void requantizeChroma(ConstBlock target, int plane);
  Requantization blockAt(int entry) {
    return {&m_rcMb.layer.levels[entry], &m_cTarget[entry], &m_cKnown[entry], m_rcMb.intra};
  }
  void weighChromaDc(int firstEntry, int plane);

  void dropCheapLuma(std::span<const CoefficientList> lists);
  int getCoefficientCost(std::span<const CoefficientList> lists) const;
  void dropNewLevels(std::span<const CoefficientList> lists);

  const Transformer& m_rcTransformer;
  RefinementMb& m_rcMb;
  bool m_bKeepsAllLuma;
  CoefficientArray m_cKnown;
  CoefficientArray m_cTarget;
};

}  // namespace quarvel
