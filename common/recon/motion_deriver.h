#pragma once

namespace quarvel {

class MacroblockNeighbourhood;

// Completes the vectors of the neighbourhood's current macroblock from predictors and coded differences. The reference
// indices of partitions that are neither skipped nor direct must be in the record.
class MotionDeriver {
 public:
  explicit MotionDeriver(const MacroblockNeighbourhood& neighbourhood) : m_rcNeighbourhood(neighbourhood) {}

  // AVC slices: skip and direct motion as in H.264.
  void deriveMbMotion() const;

  // Scalable slices: direct motion is reference 0 of both lists with the median predictor, and partitions with
  // motion_prediction_flag start from the vector of the neighbourhood's base record.
  void deriveMbMotionFromPredictors() const;
  void derive8x8Motion(int block8x8) const;

 private:
  const MacroblockNeighbourhood& m_rcNeighbourhood;
};

}  // namespace quarvel
