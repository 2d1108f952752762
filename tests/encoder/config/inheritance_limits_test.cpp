#include "encoder/config/inheritance_limits.h"

#include <gtest/gtest.h>

#include <ostream>
#include <tuple>

#include "common/interlayer/scaled_mode_deriver.h"
#include "common/syntax/level_limits.h"

namespace quarvel {

void PrintTo(const MotionVectorRange& range, std::ostream* stream) {
  *stream << "(" << range.low.x << ", " << range.low.y << ") to (" << range.high.x << ", " << range.high.y << ")";
}

namespace {

using Conversion = VectorScaling::Conversion;

// As the upsampling of base records takes a base vector to the layer above.
MotionVector inherit(const VectorScaling& scaling, MotionVector mv) {
  if (scaling.conversion == Conversion::ToField) mv = mv.toField();
  if (scaling.conversion == Conversion::ToFrame) mv = mv.toFrame();
  return {scaleMotionComponent(mv.x, scaling.windowWidth, scaling.baseWidth),
          scaleMotionComponent(mv.y, scaling.windowHeight, scaling.baseHeight)};
}

const MotionVectorRange kLevel12Frame = getLevelMvRange(12, false);  // 128 rows
const MotionVectorRange kLevel12Field = getLevelMvRange(12, true);
const MotionVectorRange kLevel13Frame = getLevelMvRange(13, false);

struct BaseRangeRow {
  const char* name;
  VectorScaling scaling;  // window width, base width, window height, base height, conversion
  MotionVectorRange target;
  MotionVectorRange expected;
};

const BaseRangeRow kBaseRangeRows[] = {
    {"dyadic frames", {192, 96, 320, 160}, kLevel13Frame, {{-4096, -256}, {4095, 255}}},
    {"1.5 and 1.4 times, frames", {144, 96, 224, 160}, kLevel12Frame, {{-5461, -366}, {5460, 365}}},
    // A field picture under frames counts half the base's rows; an MBAFF field is doubled into a frame first.
    {"field picture under a frame", {144, 96, 224, 80}, kLevel12Frame, {{-5461, -183}, {5460, 182}}},
    {"MBAFF field under a frame",
     {144, 96, 224, 160, Conversion::ToFrame},
     kLevel12Frame,
     {{-5461, -183}, {5460, 182}}},
    // A frame halved into a field: the odd magnitude above twice the bound halves onto it.
    {"frame under a field", {144, 96, 112, 80, Conversion::ToField}, kLevel12Field, {{-5461, -367}, {5460, 365}}},
    {"dyadic fields", {192, 96, 160, 80}, kLevel12Field, {{-4096, -128}, {4095, 127}}},
    {"same size, tighter above", {64, 64, 64, 64}, {{-100, -30}, {99, 29}}, {{-100, -30}, {99, 29}}},
};

// Each bound lands within the target once inherited, and one step beyond it does not.
TEST(InheritanceLimits, BaseRangeEndsWhereScaledVectorsLeaveTheTarget) {
  for (const BaseRangeRow& row : kBaseRangeRows) {
    const MotionVectorRange range = findBaseRange(row.scaling, row.target);
    EXPECT_EQ(range, row.expected) << row.name;
    const auto lands = [&](MotionVector mv) { return row.target.contains(inherit(row.scaling, mv)); };
    const MotionVector low = range.low, high = range.high;
    for (const auto& [side, edge, beyond] :
         {std::tuple{"left", MotionVector{low.x, 0}, MotionVector{low.x - 1, 0}},
          std::tuple{"right", MotionVector{high.x, 0}, MotionVector{high.x + 1, 0}},
          std::tuple{"up", MotionVector{0, low.y}, MotionVector{0, low.y - 1}},
          std::tuple{"down", MotionVector{0, high.y}, MotionVector{0, high.y + 1}}}) {
      EXPECT_TRUE(lands(edge)) << row.name << ", " << side;
      EXPECT_FALSE(lands(beyond)) << row.name << ", " << side << ": one beyond the bound still lands";
    }
  }
}

// Three layers over one another, each at level 1.1 and of the size of the one below times `ratio` (in sixteenths).
EncoderConfig makeChain(int ratio, InterLayerPred prediction) {
  EncoderConfig config;
  config.m_iNumLayers = 3;
  for (int i = 0, width = 64; i < 3; ++i, width = width * ratio / 16) {
    LayerConfig& layer = config.getLayer(i);
    layer.m_iLayerIndex = i;
    layer.m_iBaseLayerId = i - 1;
    layer.m_cFormat = {width, width};
    layer.m_cEss = {.m_iOutWidth = width, .m_iOutHeight = width};
    layer.m_eInterLayerPred = i > 0 ? prediction : InterLayerPred::Off;
  }
  return config;
}

constexpr int kLevels[] = {11, 11, 11};

struct ChainRow {
  const char* name;
  EncoderConfig config;
  MotionVectorRange layer0;  // of its frame macroblocks
  MotionVectorRange layer1;
};

// Layer 1 carries 341 of layer 2's 512 quarter rows once scaled by 1.5, and layer 0 carries 227 of those.
TEST(InheritanceLimits, AChainOfForcedLayersKeepsWhatTheTopCarries) {
  const MotionVectorRange level = getLevelMvRange(11, false);
  const ChainRow rows[] = {
      {"1.5 times twice",
       makeChain(24, InterLayerPred::Always),
       {{-3640, -227}, {3640, 226}},
       {{-5461, -341}, {5460, 340}}},
      {"dyadic twice",
       makeChain(32, InterLayerPred::Always),
       {{-2048, -128}, {2047, 127}},
       {{-4096, -256}, {4095, 255}}},
      {"the layers choose", makeChain(24, InterLayerPred::Adaptive), level, level},
  };
  for (const ChainRow& row : rows) {
    for (const auto& [layer, expected] : {std::pair{0, row.layer0}, std::pair{1, row.layer1}}) {
      const InheritanceLimits limits = InheritanceLimits::derive(row.config, kLevels, layer);
      EXPECT_EQ(limits.keep(level, false), expected) << row.name << ", layer " << layer;
      EXPECT_EQ(limits.vectors[1], kAnyVector) << row.name << ": progressive layers have no field macroblocks";
    }
    EXPECT_EQ(InheritanceLimits::derive(row.config, kLevels, 2).keep(level, false), level) << row.name;
  }
}

}  // namespace
}  // namespace quarvel
