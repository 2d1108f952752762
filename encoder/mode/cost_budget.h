#pragma once

#include "common/base/coding_cost.h"
#include "encoder/search/rd_cost.h"

namespace quarvel {

// What a candidate may still spend before it loses to a rival. Only what the candidate is certain to be charged is
// entered, so giving it up when the budget is exceeded changes no decision.
class CostBudget {
 public:
  CostBudget() = default;  // unlimited
  CostBudget(const RdCost& rdCost, double rivalCost)
      : m_dLambda(rdCost.getCostExact(1, 0)), m_dLeft(rivalCost + kRoundingMargin) {}

  void spend(int bits, Distortion distortion = 0) { m_dLeft -= m_dLambda * bits + static_cast<double>(distortion); }
  bool isExceeded() const { return m_dLeft < 0; }

  bool affords(int bits, Distortion distortion = 0) const {
    return m_dLambda * bits + static_cast<double>(distortion) <= m_dLeft;
  }

 private:
  static constexpr double kRoundingMargin = 0.01;

  double m_dLambda = 0;
  double m_dLeft = CodingCost::kUndecided;
};

}  // namespace quarvel
