#pragma once

#include <array>

#include "common/base/block.h"
#include "common/dsp/block_size.h"
#include "common/dsp/weighting.h"

namespace quarvel {

class SliceHeader;

// The weight of one plane of one reference picture.
struct PlaneWeight {
  int weight = 0;
  int offset = 0;
  bool present = false;  // its weight flag; without it a single prediction stays as it is
};
using PredictionWeights = std::array<PlaneWeight, kPlanes>;

// The explicit weights of a reference index (counted from 0, in frames for field macroblocks of an MBAFF frame).
PredictionWeights explicitWeights(const SliceHeader& header, int list, int refIdx);
// The implicit weights of list 0 and list 1 (clause 8.4.2.3.1).
std::array<PredictionWeights, 2> implicitWeights(int distScaleFactor);

// Combines motion-compensated predictions by the weighting of the slice, and inverts that for the motion search.
class WeightedPredictor {
 public:
  void initSlice(const SliceHeader& header);

  bool isSingleWeighted() const { return m_bSingleWeighted; }
  bool isBiWeighted() const { return m_bBiWeighted; }

  // All in place; `size` is the size in that plane.
  void average(Block first, ConstBlock second, BlockSize size) const {
    m_pcKernels->average[widthIndex(size.width)](first, first, second, size.height);
  }
  void weightSingle(Block samples, int plane, BlockSize size, const PlaneWeight& weight) const;
  void weightBi(Block first, ConstBlock second, int plane, BlockSize size, const PlaneWeight& weight0,
                const PlaneWeight& weight1) const;

  // Search targets: what a prediction would have to be so that the combined one equals `source`. The weighted ones
  // return the factor that turns a distortion against the target into one against the source.
  void getBiPredTarget(Block target, ConstBlock source, ConstBlock other, BlockSize size) const;
  double getWeightedTarget(Block target, ConstBlock source, int plane, BlockSize size, const PlaneWeight& weight) const;
  double getWeightedBiPredTarget(Block target, ConstBlock source, ConstBlock other, BlockSize size,
                                 const PlaneWeight& weight, const PlaneWeight& otherWeight) const;

 private:
  const WeightingKernels* m_pcKernels = &weightingKernels();
  std::array<int, kPlanes> m_aiLog2Denom{5, 5, 5};
  std::array<int, kPlanes> m_aiMax{255, 255, 255};
  bool m_bSingleWeighted = false;
  bool m_bBiWeighted = false;
};

}  // namespace quarvel
