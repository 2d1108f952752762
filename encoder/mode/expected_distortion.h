#pragma once

#include "encoder/mode/decision_context.h"

namespace quarvel {

// The loss-aware decision: the distortion that a macroblock is expected to inherit from what it is predicted from.
// Without a loss model every term is zero.
class ExpectedDistortion {
 public:
  // A block predicted from list 1 alone passes on all of its reference's distortion, or half of it.
  enum class List1Share { Whole, Half };

  explicit ExpectedDistortion(const DecisionContext& context) : m_rcContext(context) {}

  Distortion ofInterMb(const MacroblockRecord& record) const;
  Distortion ofQuadrant(const MacroblockRecord& record, int quadrant) const;
  Distortion ofIntraBase() const;

  // Enters the decided macroblock, whose reconstruction is stored, into the map of the picture.
  void updateMap(const MacroblockRecord& record, List1Share share) const;

 private:
  Distortion ofArea(const MacroblockRecord& record, const Partition& area, List1Share share = List1Share::Whole) const;
  Distortion getMeanExpectedDistortion(const Picture& reference, const Partition& area, MotionVector mv) const;
  Distortion ofBaseBlock(int block) const;
  Distortion ofConcealment(int block) const;

  const DecisionContext& m_rcContext;
};

}  // namespace quarvel
