#include "common/interlayer/resampling_positions.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace quarvel {
namespace {

// How a chroma phase is weighted: by half the quarter ratio, rounded down, in the filters; by the whole quarter ratio
// in the map of nearest samples. The two differ in the last place where that ratio is odd.
enum class PhaseWeight { HalfRatio, WholeRatio };

int getPosition(const ResamplingAxis& axis, int indexInWindow, PhaseWeight weight = PhaseWeight::HalfRatio) {
  if (axis.baseSize == axis.windowSize) return 2 * (axis.layerPhase - axis.basePhase) + 16 * indexInWindow;

  // 16.16 fixed point, or 17.15 where a field is made from a taller frame.
  const int precision = axis.windowSize < axis.baseSize ? 15 : 16;
  const auto ratio = [&](int bits) {
    return ((int64_t{axis.baseSize} << bits) + axis.windowSize / 2) / axis.windowSize;
  };
  const int shift = precision - 4;
  const int64_t rounded = indexInWindow * ratio(precision) + (1 << (shift - 1));
  const int64_t quarterRatio = ratio(precision - 2);
  const int64_t centre = !axis.chroma                       ? ratio(precision - 1)
                         : weight == PhaseWeight::HalfRatio ? quarterRatio / 2 * (axis.layerPhase + 4)
                                                            : quarterRatio * (axis.layerPhase + 4) / 2;
  return static_cast<int>((rounded + centre) >> shift) - 2 * axis.basePhase - 8;
}

// The first and the past-the-end sample of the layer that the window covers.
std::pair<int, int> getCoveredSamples(const ResamplingAxis& axis) {
  return {clip3(0, axis.layerSize, axis.windowStart), std::min(axis.layerSize, axis.windowStart + axis.windowSize)};
}

// Chroma rows of a field lie a quarter sample off those of a frame, up or down by parity.
int getVerticalPhase(int phase, PicStructure structure) {
  if (!isField(structure)) return 2 * phase;
  return structure == PicStructure::TopField ? phase - 1 : phase + 1;
}

std::vector<int> getNearestSamples(const ResamplingAxis& axis) {
  std::vector<int> nearest(axis.layerSize, ResamplingPositions::kOutside);
  const auto [begin, end] = getCoveredSamples(axis);
  for (int i = begin; i < end; ++i) {
    const int position = getPosition(axis, i - axis.windowStart, PhaseWeight::WholeRatio);
    nearest[i] = clip3(0, axis.baseSize - 1, (position + 8) / 16);
  }
  return nearest;
}

}  // namespace

SamplePositions::SamplePositions(const ResamplingAxis& axis) : m_iBaseSize(axis.baseSize) {
  const auto [begin, end] = getCoveredSamples(axis);
  m_iBegin = begin;
  for (int i = begin; i < end; ++i) m_cPositions.push_back(getPosition(axis, i - axis.windowStart));
}

ResamplingAxis getHorizontalAxis(const ResizeParameters& parameters, int plane) {
  const int shift = planeShift(plane);
  const bool chroma = plane != kLuma;
  return {.baseSize = parameters.m_cBase.width >> shift,
          .layerSize = parameters.m_cLayer.width >> shift,
          .windowStart = parameters.m_cWindow.x >> shift,
          .windowSize = parameters.m_cWindow.width >> shift,
          .chroma = chroma,
          .basePhase = chroma ? 2 * parameters.m_cBaseChromaPhase.x : 0,
          .layerPhase = chroma ? 2 * parameters.m_cChromaPhase.x : 0};
}

ResamplingAxis getVerticalAxis(const ResizeParameters& parameters, int plane, PicStructure from, PicStructure to) {
  const int shift = planeShift(plane) + isField(to);
  const bool chroma = plane != kLuma;
  return {.baseSize = parameters.m_cBase.height >> (planeShift(plane) + isField(from)),
          .layerSize = parameters.m_cLayer.height >> shift,
          .windowStart = parameters.m_cWindow.y / (1 << shift),
          .windowSize = parameters.m_cWindow.height >> shift,
          .chroma = chroma,
          .basePhase = chroma ? getVerticalPhase(parameters.m_cBaseChromaPhase.y, from) : 0,
          .layerPhase = chroma ? getVerticalPhase(parameters.m_cChromaPhase.y, to) : 0};
}

ResamplingPositions ResamplingPositions::compute(const ResizeParameters& parameters, int plane) {
  return {getNearestSamples(getHorizontalAxis(parameters, plane)),
          getNearestSamples(getVerticalAxis(parameters, plane))};
}

}  // namespace quarvel
