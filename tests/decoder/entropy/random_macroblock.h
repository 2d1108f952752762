#pragma once

#include <random>

#include "common/macroblock/macroblock_neighbourhood.h"

namespace quarvel {

// Fills records with random content that their slice's syntax can carry.
class RandomMacroblocks {
 public:
  // Inter motion with valid references, as the base layer would offer it.
  void fillBase(MacroblockRecord& base, const SliceHeader& header);
  void fill(const MacroblockNeighbourhood& nb);

  int below(int limit) { return static_cast<int>(m_cRandom() % limit); }

 private:
  int signedValue(int maxBits);
  void fillMode(const MacroblockNeighbourhood& nb);
  void fillMotion(const MacroblockNeighbourhood& nb, int list);
  void fillIntraModes(MacroblockRecord& mb);
  void fillResidual(const MacroblockNeighbourhood& nb);
  void fillResidualPrediction(MacroblockRecord& mb, const SliceHeader& header);

  std::mt19937 m_cRandom{7};
};

}  // namespace quarvel
