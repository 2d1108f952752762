#pragma once

#include "encoder/mode/residual_coder.h"

namespace quarvel {

// Offers the candidates that are predicted from the neighbouring samples of the reconstruction.
class IntraEstimator {
 public:
  enum class Kind { Intra4x4, Intra8x8, Intra16x16 };

  // Which slice type's code of mb_type an intra candidate is charged.
  enum class TypeRate { AsInP, AsInSlice };

  IntraEstimator(DecisionContext& context, CandidatePool& pool);

  void estimate(std::initializer_list<Kind> order, TypeRate typeRate = TypeRate::AsInP);

  // AVC rewrite: the I_BL candidate that repeats the prediction modes of the base macroblock.
  void estimateLikeBase(Kind kind);

 private:
  // A block with its prediction mode.
  struct CodedIntraBlock {
    CodedBlocks coded;
    Distortion distortion = 0;
    double cost = CodingCost::kUndecided;
  };

  // The modes from `begin` up to `end`.
  struct ModeRange {
    int begin;
    int end;
  };

  MacroblockCandidate& start(MbMode mode);
  static ModeRange modesToTry(const MacroblockRecord& record, int count, int modeOfBase);
  bool decideChromaMode(MbMode mode);
  void estimateKind(Kind kind, MbMode mode, TypeRate typeRate);
  bool estimateIntra16x16(MacroblockCandidate& work, const CostBudget& budget);
  bool estimateIntraNxN(MacroblockCandidate& work, CostBudget budget);
  bool predictBlock(MacroblockCandidate& work, int block, int mode) const;

  CodedIntraBlock encodeBlockMode(MacroblockCandidate& work, int block, int modeBits) const;
  std::optional<CodedIntraBlock> chooseModeByPrediction(MacroblockCandidate& work, int block) const;
  std::optional<CodedIntraBlock> chooseModeByCoding(MacroblockCandidate& work, int block) const;
  bool isFast(const MacroblockRecord& record) const {
    return m_rcContext.request.lowComplexity && !record.m_bTransform8x8;
  }

  DecisionContext& m_rcContext;
  CandidatePool& m_rcPool;
  IntraPredictor& m_rcPredictor;
  const ResidualCoder m_cResidual;
  MacroblockCandidate m_cChroma;  // the best chroma, which the candidates of one call share
};

// Sets the pattern and the cost of a coded intra candidate with `typeBits` for its mb_type.
void estimateRate(const DecisionContext& context, MacroblockCandidate& candidate, int typeBits);

}  // namespace quarvel
