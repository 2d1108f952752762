#pragma once

#include <cmath>
#include <cstdint>

#include "common/dsp/distortion.h"

namespace quarvel {

// The Lagrangian cost, distortion + lambda * bits, by which every coding decision is taken.
class RdCost {
 public:
  void setLambda(double lambda) {
    m_dLambda = lambda;
    m_iLambda16 = static_cast<int64_t>(lambda * 65536);
    m_iSqrtLambda16 = static_cast<int64_t>(std::sqrt(lambda) * 65536);
  }

  double getCostExact(int bits, Distortion distortion) const {
    return m_dLambda * bits + static_cast<double>(distortion);
  }

  // Rounded to a whole number.
  double getCost(int bits, Distortion distortion) const {
    return static_cast<double>(static_cast<int64_t>(getCostExact(bits, distortion) + 0.5));
  }

  // The price of a bit in 16.16 fixed point: lambda beside squared differences, its root beside absolute ones.
  int64_t getLambda16(Metric metric) const { return metric == Metric::Sse ? m_iLambda16 : m_iSqrtLambda16; }

 private:
  double m_dLambda = 0;
  int64_t m_iLambda16 = 0;
  int64_t m_iSqrtLambda16 = 0;
};

}  // namespace quarvel
