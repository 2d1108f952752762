#pragma once

#include "encoder/mode/cost_budget.h"
#include "encoder/mode/decision_context.h"
#include "encoder/mode/macroblock_candidate.h"

namespace quarvel {

struct CodedQuadrant {
  CodedBlocks coded;
  Distortion distortion = 0;
  bool settled = true;  // false: its levels only stay if another quadrant has some too
};

// Turns the prediction of a candidate into levels, a reconstruction and a rate, at the transformer's QP and with the
// transform size and residual prediction of the candidate's record. Rates are CAVLC lengths under both entropy coders.
class ResidualCoder {
 public:
  explicit ResidualCoder(DecisionContext& context)
      : m_rcContext(context), m_rcTransformer(context.tools.getTransformer()) {}

  // One 4x4 or 8x8 luma block, given by its first 4x4 block, over the prediction that stands in the candidate's
  // samples. A block without levels costs one bit.
  CodedBlocks encodeLumaBlock(MacroblockCandidate& candidate, int block) const;

  // The Intra16x16 luma, likewise; the mask has all blocks or none.
  CodedBlocks encodeIntra16x16Luma(MacroblockCandidate& candidate) const;

  // The others start from the candidate's prediction buffer.
  CodedQuadrant encodeQuadrant(MacroblockCandidate& candidate, int quadrant, Dropping dropping) const;

  // These set the candidate's distortions and its luma or chroma result. encodeLuma gives up, and returns false, once
  // the luma has exceeded the budget.
  bool encodeLuma(MacroblockCandidate& candidate, Dropping dropping, const CostBudget& budget = {}) const;
  void encodeChroma(MacroblockCandidate& candidate) const;
  void encodeNothing(MacroblockCandidate& candidate) const;

 private:
  BlockCoding codingOf(MacroblockCandidate& candidate, int plane, int block, int firstCoefficient) const;
  int getDepthDifference(int plane) const;
  int getBaseQp(int plane) const;
  void dropQuadrant(MacroblockCandidate& candidate, int quadrant) const;
  void dropLumaBlock(MacroblockCandidate& candidate, int block) const;

  // What a dropped luma block of `count` coefficients from `first` on keeps: in the transform domain, and under
  // rewrite.
  void addBaseResidual(const BlockCoding& coding, int first, int count) const;
  void restoreBaseContribution(const BlockCoding& coding, int first, int count) const;
  void dequantizeLuma(const BlockCoding& coding, const Coefficient* levels, int count) const;

  LevelSums transformChroma(MacroblockCandidate& candidate, int plane) const;
  void dropChromaAc(MacroblockCandidate& candidate, int plane) const;

  const DecisionContext& m_rcContext;
  const Transformer& m_rcTransformer;
};

}  // namespace quarvel
