#pragma once

#include <array>
#include <vector>

#include "common/interlayer/resize_parameters.h"

namespace quarvel {

// One direction of one plane, in its own samples.
struct ResamplingAxis {
  int baseSize = 0;
  int layerSize = 0;
  int windowStart = 0;
  int windowSize = 0;
  bool chroma = false;
  int basePhase = 0;  // of chroma, in eighths of a sample
  int layerPhase = 0;
};

// For each column (or row) of the layer that lies in the window, its place in the base layer in 1/16 samples.
class SamplePositions {
 public:
  SamplePositions() = default;
  explicit SamplePositions(const ResamplingAxis& axis);

  int begin() const { return m_iBegin; }
  int end() const { return m_iBegin + static_cast<int>(m_cPositions.size()); }
  int getBaseSize() const { return m_iBaseSize; }
  int operator[](int index) const { return m_cPositions[index - m_iBegin]; }

 private:
  int m_iBegin = 0;
  int m_iBaseSize = 0;
  std::vector<int> m_cPositions;
};

ResamplingAxis getHorizontalAxis(const ResizeParameters& parameters, int plane);
ResamplingAxis getVerticalAxis(const ResizeParameters& parameters, int plane, PicStructure from = PicStructure::Frame,
                               PicStructure to = PicStructure::Frame);

// The nearest whole base sample of each column and row of a plane of the layer's frame.
struct ResamplingPositions {
  static constexpr int kOutside = -128;

  std::vector<int> columns;
  std::vector<int> rows;

  static ResamplingPositions compute(const ResizeParameters& parameters, int plane);
};

}  // namespace quarvel
