#pragma once

#include <array>
#include <vector>

#include "encoder/layer/layer_statistics.h"

namespace quarvel {

// The table of rates and qualities at the end of a run. Its rates include the lower levels and the base layers.
class RateSummary {
 public:
  // To be called for every layer in order.
  void printLayer(const LayerSettings& settings, const LayerStatistics& statistics);

  static double getFrameRate(const LayerSettings& settings, int temporalLevel);
  // In kbit/s: what `bits` amount to when they are spread over the pictures up to that level.
  static double getBitRate(const LayerSettings& settings, const LayerStatistics& statistics, int temporalLevel,
                           double bits);

 private:
  struct Totals {
    std::array<std::array<int64_t, kQualityLevels>, kTemporalLevels> bits{};
    std::array<double, kTemporalLevels> minBitRate{};  // with every layer at its base quality
  };

  void accumulateBits(const LayerSettings& settings, const LayerStatistics& statistics);
  double computeMinBitRate(const LayerSettings& settings, const LayerStatistics& statistics, int level) const;
  void printRows(const LayerSettings& settings, const LayerStatistics& statistics, int level) const;

  std::array<Totals, kMaxLayers> m_acTotals;
};

}  // namespace quarvel
