/*
 * Converts the bit counts of a layer into rates and prints them as a table with the PSNR values.
 * printSummary first accumulates bits over levels, qualities and base layers, then computes the
 * minimum rate and prints the rows level by level. The totals of each layer stay in m_acTotals,
 * where layers predicted from it look them up, so a base layer must be handled before them.
 * computeLayerRates stands apart and uses no totals.
 */
#include "encoder/layer/rate_summary.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace quarvel {
namespace {

// Each level below the highest halves the rate: with 30 Hz at level 3, level 1 has 7.5 Hz.
double getFrameRate(const LayerSettings& settings, int temporalLevel) {
  return std::ldexp(settings.layer.m_dFrameRateOut, temporalLevel - settings.getHighestCodedLevel());
}

// In kbit/s: what `bits` amount to when they are spread over the pictures up to that level.
double getBitRate(const LayerSettings& settings, const LayerStatistics& statistics, int temporalLevel, int64_t bits) {
  // 3,000,000 bits over 300 pictures at 30 Hz make 30 / 1000 / 300 * 3,000,000 = 300 kbit/s.
  const double perBit = getFrameRate(settings, temporalLevel) / 1000 / statistics.getPictureCount(temporalLevel);
  return perBit * static_cast<double>(bits);
}

}  // namespace

ScalableLayerRates computeLayerRates(const LayerSettings& settings, const LayerStatistics& statistics,
                                     const ScalableLayer& entry) {
  const int level = entry.temporalLevel;
  return {.bitRate = getBitRate(settings, statistics, level, statistics.getBits(level, entry.quality)),
          .frameRate = getFrameRate(settings, level)};
}

void RateSummary::printSummary(const LayerSettings& settings, const LayerStatistics& statistics) {
  // Without pictures the rates would divide by zero. The layer's totals then stay at 0.
  if (statistics.getPictureCount(0) == 0) return;
  accumulateBits(settings, statistics);
  if (settings.index == 0) {
    std::printf(" \n\n\nSUMMARY:\n");
    std::printf("                        SNR Lv  bitrate    Min-bitr   Y-PSNR   U-PSNR   V-PSNR\n");
    std::printf("                       ------- --------- ---------- -------- -------- --------\n");
  }
  for (int level = 0; level <= settings.getHighestCodedLevel(); ++level) {
    // Levels must go upwards, as the minimum rate of one may build on that of the level below.
    m_acTotals[settings.index].minBitRate[level] = computeMinBitRate(settings, statistics, level);
    printRows(settings, statistics, level);
  }
}

void RateSummary::accumulateBits(const LayerSettings& settings, const LayerStatistics& statistics) {
  const LayerConfig& layer = settings.layer;
  std::array<int64_t, kQualityLevels> ownBits{};  // up to the level and the quality
  // Runs through all levels, even uncoded ones, so that a layer with more levels than its base
  // still finds the base's full total there.
  for (int level = 0; level < kTemporalLevels; ++level) {
    const int64_t baseBits =
        layer.hasBaseLayer() ? m_acTotals[layer.m_iBaseLayerId].bits[level][layer.m_iBaseQuality] : 0;
    int64_t levelBits = 0;
    for (int quality = 0; quality < kQualityLevels; ++quality) {
      levelBits += statistics.getBits(level, quality);
      // A running sum in both directions. If level 0 has 100 and 50 bits in qualities 0 and 1, and
      // level 1 has 40 and 20, the sums are 100 and 150 after level 0, then 140 and 210.
      ownBits[quality] += levelBits;
      m_acTotals[settings.index].bits[level][quality] = baseBits + ownBits[quality];
    }
  }
}

double RateSummary::computeMinBitRate(const LayerSettings& settings, const LayerStatistics& statistics,
                                      int level) const {
  const auto rateOf = [&](int ofLevel) {
    return getBitRate(settings, statistics, level, statistics.getBits(ofLevel, 0));
  };
  const double baseRate =
      settings.layer.hasBaseLayer() ? m_acTotals[settings.layer.m_iBaseLayerId].minBitRate[level] : 0;
  // A base rate of 0 marks a level that the base layer has not filled in.
  if (settings.index == 0 || baseRate != 0) {
    double rate = baseRate;
    for (int lower = 0; lower <= level; ++lower) rate += rateOf(lower);
    return rate;
  }
  // The base layer does not reach this level: the bits of the level below, at twice the frame rate.
  if (level == 0 || m_acTotals[settings.index].minBitRate[0] == 0) return 0;
  const double lowerRate = m_acTotals[settings.index].minBitRate[level - 1];
  // The rate below is turned back into bits by its own picture count and spread over this level's.
  // A rate of 100 with 150 pictures below and 300 here stays 100: the same bits in the same time.
  return rateOf(level) + 2 * statistics.getPictureCount(level - 1) * lowerRate / statistics.getPictureCount(level);
}

void RateSummary::printRows(const LayerSettings& settings, const LayerStatistics& statistics, int level) const {
  const VideoFormat& format = settings.layer.m_cFormat;
  const std::string size = std::to_string(format.width) + "x" + std::to_string(format.height);
  const Totals& totals = m_acTotals[settings.index];
  for (int quality = 0; quality <= settings.layer.m_dNumFGSLayers; ++quality) {
    const double rate = getBitRate(settings, statistics, level, totals.bits[level][quality]);
    std::printf(" %9s @ %7.4f %8.2f %10.4f", size.c_str(), getFrameRate(settings, level), static_cast<double>(quality),
                rate);
    if (quality == 0) std::printf(" %10.4f", totals.minBitRate[level]);
    if (quality == settings.layer.m_dNumFGSLayers) {
      // Fills the minimum rate column, which only the row of quality 0 has a number for, so that
      // the PSNR values line up.
      if (quality > 0) std::printf(" %10s", "");
      const Psnr psnr = statistics.getMeanPsnr(level);
      std::printf(" %8.4f %8.4f %8.4f", psnr[kLuma], psnr[kCb], psnr[kCr]);
    }
    std::printf("\n");
  }
}

}  // namespace quarvel
