#pragma once

#include "encoder/mode/expected_distortion.h"
#include "encoder/mode/residual_coder.h"

namespace quarvel {

inline constexpr int kLeastPatternBits = 1;

struct QuadrantCost {
  double cost = CodingCost::kUndecided;
  CodedQuadrant residual = {.settled = false};
};

// Predicts, codes and prices inter candidates whose mode and motion are set.
class InterEvaluator {
 public:
  InterEvaluator(DecisionContext& context, CandidatePool& pool);

  // Offers the work candidate with the 4x4 and then with the 8x8 transform, as far as `sizes` and the slice allow them.
  // In a low-complexity decision the first offer is not coded: it has the cost of its motion search, else the SAD of
  // its prediction, less `lowComplexityBonus`.
  ResultCode offer(TransformSizes sizes = {}, int lowComplexityBonus = 0);

  // Into the candidate's prediction buffer.
  ResultCode predict(MacroblockCandidate& candidate) const;

  // Codes the predicted candidate with the transform size of its record, and sets its cost.
  void evaluateInterCandidate(MacroblockCandidate& candidate) const;

  // The luma of one quadrant, with `sideBits` for its type and motion. `searchCost` stands for its cost in a
  // low-complexity decision.
  ResultCode evaluate8x8Block(MacroblockCandidate& candidate, int quadrant, int sideBits,
                              std::optional<int64_t> searchCost, QuadrantCost& result) const;

 private:
  ResultCode offerUncoded(int bonus);
  ResultCode offerCoded(TransformSizes sizes);
  CompensationOptions optionsFor(const MacroblockCandidate& candidate) const;
  bool isPSkip(const MacroblockRecord& record) const {
    return record.isSkipOrDirect() && m_rcContext.getHeader().isP();
  }
  int countSideBits(const MacroblockCandidate& candidate) const;
  void price(MacroblockCandidate& candidate, int sideBits) const;

  DecisionContext& m_rcContext;
  CandidatePool& m_rcPool;
  const ResidualCoder m_cResidual;
  const ExpectedDistortion m_cExpected;
};

// The rate of a B_Skip macroblock.
inline int getSkippedBits(const SliceHeader& header) { return header.hasBaseLayer() ? 0 : 1; }

}  // namespace quarvel
