#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/base/result_code.h"
#include "common/io/raw_file.h"
#include "encoder/config/encoder_config.h"

namespace quarvel {

// The bits of one refinement layer of a picture.
struct LayerBits {
  int64_t data = 0;   // slice data alone
  int64_t total = 0;  // with headers and start codes
};

// One line of the rate file: what a picture took in the analysis run.
struct RateLine {
  int64_t base = 0;
  std::array<LayerBits, kMaxFgsLayers> layers = {};

  int64_t getOverhead() const { return layers[0].total - layers[0].data; }
};

// Shares a target rate out among the pictures in proportion to their analysed sizes. What a picture spends above or
// below its share is settled with the following ones.
class RateBudget {
 public:
  // Fails when the target is zero.
  ResultCode init(std::span<const RateLine> lines, double kilobitsPerSecond, const LayerConfig& layer);

  // The refinement layers that the target reaches into.
  int getLayerCount() const { return m_iLayerCount; }
  // Null unless the target lies outside what the analysed stream can give.
  const char* getWarning() const { return m_pcWarning; }

  void startPicture(const RateLine& line, int64_t baseBits);
  int64_t getBitsLeft() const { return m_iBitsLeft; }
  void spend(int64_t bits) { m_iBitsLeft -= bits; }
  // A unit is worth its headers only if at least as much again is left for data.
  bool allowsAnotherUnit() const { return m_iBitsLeft > 0 && m_iBitsLeft >= 2 * m_iOverhead; }
  void finishPicture();

 private:
  double m_dLayers = 0;  // the share of each picture is this many layers, scaled by the ratio
  double m_dRatio = 1;
  int m_iLayerCount = 0;
  const char* m_pcWarning = nullptr;
  double m_dCarry = 0;
  int64_t m_iBalance = 0;
  int64_t m_iBitsLeft = 0;
  int64_t m_iOverhead = 0;
};

// Replaces the NumFGSLayers of each layer with a target rate by what its rate file makes of that. Parameter sets and
// picture stores depend on the result, so it comes before the engine is made.
ResultCode deriveRefinementLayers(EncoderConfig& config);

// The rate file of a layer: written by an analysis run ("-anafgs"), and read by a run with a target rate for the layer
// ("-encfgs") or for the part of it that the layer above predicts from ("-ds").
class RefinementRate {
 public:
  // What a failed creation of the rate file prints, with the name.
  static constexpr const char* kCreateFailure = "Error: FGS failed '%s' couldn't be created";

  // Whether the layer's run writes the rate file; a run with a target reads it.
  static bool writesAnalysis(const LayerConfig& layer) {
    return layer.m_eFgsRateFileMode == FgsRateFileMode::Analyse && !layer.m_bInterLayerRateGiven;
  }

  ResultCode open(const LayerConfig& layer);
  // The rate file learns whether its last lines were written.
  ResultCode close() { return m_cAnalysis.close(); }

  // Null without that target.
  RateBudget* getBudget() { return m_cBudget ? &*m_cBudget : nullptr; }
  RateBudget* getInterLayerBudget() { return m_cInterLayerBudget ? &*m_cInterLayerBudget : nullptr; }

  // Takes the next line and starts the budgets. Fails when the file has fewer lines than the run has pictures.
  ResultCode startPicture(int64_t baseBits, RateLine& line);
  void finishPicture();
  // Does nothing outside an analysis run.
  ResultCode writeLine(int64_t baseBits, std::span<const LayerBits> layers);

 private:
  std::string m_cFileName;
  RawFile m_cAnalysis;
  std::vector<RateLine> m_acLines;
  size_t m_uiNextLine = 0;
  std::optional<RateBudget> m_cBudget;
  std::optional<RateBudget> m_cInterLayerBudget;
};

}  // namespace quarvel
