#pragma once

#include <array>

#include "encoder/headers/encoder_sei.h"
#include "encoder/layer/layer_statistics.h"

namespace quarvel {

// For the scalability information: the bit rate is that of the entry's own units alone.
ScalableLayerRates computeLayerRates(const LayerSettings& settings, const LayerStatistics& statistics,
                                     const ScalableLayer& entry);

// The table of rates and qualities at the end of a run. Its rates include the lower levels and the base layers.
class RateSummary {
 public:
  // To be called for every layer in order.
  void printSummary(const LayerSettings& settings, const LayerStatistics& statistics);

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
