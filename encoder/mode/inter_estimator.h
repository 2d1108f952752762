#pragma once

#include "encoder/mode/inter_evaluator.h"
#include "encoder/mode/partition_search.h"

namespace quarvel {

// Offers the inter candidates that have motion of their own. Those with residual prediction need a
// BaseResidualSubtraction around the call.
class InterEstimator {
 public:
  InterEstimator(const MotionSearchParams& params, DecisionContext& context, CandidatePool& pool);

  // Each does nothing in a slice of the other type.
  ResultCode estimateSkip();
  ResultCode estimateDirect16x16(ResidualPrediction residualPrediction);

  // 16x16, 16x8, 8x16, 8x8 with all sub-partitions, and 8x8 with the 8x8 transform.
  ResultCode estimatePartitions(ResidualPrediction residualPrediction);

 private:
  // A way to code one quadrant, with what the quadrants after it depend on.
  struct QuadrantChoice {
    QuadrantCost luma;
    int certainBits = 0;
    BlockMode mode = BlockMode::Sub8x8;
    std::array<MacroblockMotion, 2> motion;
    std::array<MotionVectorSet, 2> differences;
    decltype(MacroblockRecord::m_auiCoeffCounts) coeffCounts{};

    bool isChosen() const { return luma.cost < CodingCost::kUndecided; }
    // Charges what the macroblock is certain to pay for this choice.
    CostBudget chargedTo(CostBudget budget) const;
  };

  // What the type and the motion of a quadrant come to.
  struct QuadrantSide {
    int bits = 0;
    int certainBits = 0;  // those of them that the macroblock will be charged too
    std::optional<int64_t> searchCost;
  };

  // The search of a whole quadrant. Its neighbours' motion and the vectors left for it are all that can change it
  // between the two 8x8 estimators.
  struct QuadrantSearch {
    std::array<MacroblockNeighbourhood::PredictorCandidates, 2> neighbours;
    bool biPrediction;
    AreaMotion motion;
  };

  // The vectors that the quadrants before have taken, and the quadrants after, which need one each.
  struct VectorBudget {
    int used = 0;
    int after = 0;
  };

  MacroblockCandidate& start(MbMode mode, ResidualPrediction residualPrediction);
  bool offersDirectQuadrants() const {
    return m_rcContext.request.direct8x8Allowed && m_rcContext.getActiveRefs(1) > 0;
  }
  bool setDirectMotion(const MacroblockNeighbourhood& candidate, const Partition& area) const;
  ResultCode estimateMbPartitions(MbMode mode, ResidualPrediction residualPrediction);
  ResultCode estimate8x8(ResidualPrediction residualPrediction, TransformSizes size);
  ResultCode estimateQuadrant(int quadrant, const CostBudget& mbBudget, const VectorBudget& vectors,
                              QuadrantChoice& best);
  ResultCode estimateDirect8x8Block(int quadrant, const VectorBudget& vectors, QuadrantChoice& best);
  ResultCode estimateSub8x8(const MotionArea& area, bool biPrediction, QuadrantChoice& best);
  ResultCode estimateSubPartitions(const MotionArea& area, bool biPrediction, QuadrantChoice& best);
  ResultCode offerMotion(const MotionArea& area, const AreaMotion& motion, QuadrantChoice& best);
  int getMbTypeBitsOf(int quadrant) const;
  ResultCode offerQuadrant(int quadrant, const QuadrantSide& side, QuadrantChoice& best);

  DecisionContext& m_rcContext;
  CandidatePool& m_rcPool;
  InterEvaluator m_cEvaluator;
  MotionSearch m_cSearch;
  std::array<std::optional<QuadrantSearch>, 4> m_acQuadrantSearches;
};

}  // namespace quarvel
