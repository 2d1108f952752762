#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/syntax/slice_header.h"
#include "encoder/layer/layer_picture.h"
#include "encoder/layer/layer_settings.h"

namespace quarvel {

inline constexpr int kTemporalLevels = kMaxGopStages + 1;
inline constexpr int kQualityLevels = kMaxFgsLayers + 1;

using Psnr = std::array<double, kPlanes>;

// The status line of one slice, or of one pass of a refinement layer.
struct StatusLine {
  static StatusLine of(const SliceHeader& header, int bits);

  bool opensAccessUnit = false;
  int poc = 0;
  std::string type;
  int temporalLevel = 0;
  int dependencyId = 0;
  int qualityLevel = 0;
  int qp = 0;
  int bits = 0;
};

// The bits and the quality of what one layer has coded.
class LayerStatistics {
 public:
  void addParameterSetBits(int bits);
  // `qualityLevel` is 0, or the level of a refinement slice.
  void addBits(int temporalLevel, int qualityLevel, int bits);
  void addLine(StatusLine line) { m_acLines.push_back(std::move(line)); }

  // Measures the picture as it will be written, and prints the lines that were added for it.
  void finishPicture(const LayerPicture& picture);

  // The rate file of a refined layer charges each picture with the parameter sets and the lower layers' units that
  // came since the previous one.
  void takeBaseLayerBits(LayerStatistics& base);
  void addBitsForLayerAbove(int bits) { m_iLayerBits += bits; }
  int64_t takePendingBits() { return std::exchange(m_iPendingBaseBits, 0); }

  int64_t getBits(int temporalLevel, int qualityLevel) const { return m_aaiBits[temporalLevel][qualityLevel]; }
  // These two are over all levels up to the given one.
  int getPictureCount(int temporalLevel) const { return m_aiPicturesPerLevel[temporalLevel]; }
  Psnr getMeanPsnr(int temporalLevel) const;

 private:
  void printPictureLines(const Psnr& psnr);

  std::vector<StatusLine> m_acLines;
  std::array<std::array<int64_t, kQualityLevels>, kTemporalLevels> m_aaiBits{};
  std::array<int, kTemporalLevels> m_aiPicturesPerLevel{};
  std::array<Psnr, kTemporalLevels> m_adPsnrSums{};
  int64_t m_iLayerBits = 0;  // not yet taken by the layer above
  int64_t m_iPendingBaseBits = 0;
};

}  // namespace quarvel
