#include <algorithm>
#include <array>
#include <map>

#include "common/macroblock/macroblock_data_array.h"
#include "common/syntax/slice_header.h"
#include "decoder/store/picture_sink.h"
#include "tests/end_to_end/encoding.h"

namespace quarvel {
namespace {

// MaxVmvR of H.264 Table A-1, in luma frame samples: vertical vectors lie in [-MaxVmvR, MaxVmvR - 0.25].
int getMaxVerticalMvRange(int levelIdc) {
  if (levelIdc <= 10) return 64;
  if (levelIdc <= 20) return 128;
  if (levelIdc <= 30) return 256;
  return 512;
}

// H.264 allows horizontal vectors in [-2048, 2047.75] samples at every level.
constexpr int kMaxHorizontalMv = 4 * 2048;

// The extremes of the vectors that the pictures of a layer use, in quarter samples, and the level of its SPS.
struct LayerMotion {
  int levelIdc = 0;
  std::array<MotionVectorRange, 2> extremes{};  // of frame and of field macroblocks, whose vertical unit is a field row
  int macroblocks = 0;
  int inherited = 0;  // in base mode

  // The highest vertical component, in frame rows.
  int getHighestRow() const { return std::max<int>(extremes[0].high.y, 2 * extremes[1].high.y); }
};

class MotionSurvey : public PictureSink {
 public:
  ResultCode putPicture(const OutputPicture& /*picture*/) override { return ResultCode::Ok; }

  void inspectPicture(const SliceHeader& header, const MacroblockDataArray& records) override {
    LayerMotion& layer = m_acLayers[header.dependency_id];
    layer.levelIdc = header.getSps().level_idc;
    for (const MacroblockRecord& mb : records.getRecords()) {
      if (mb.m_iSliceIndex == MacroblockRecord::kNotCoded) continue;
      ++layer.macroblocks;
      layer.inherited += mb.m_bBaseMode;
      MotionVectorRange& extremes = layer.extremes[mb.m_bField];
      for (const MacroblockMotion& motion : mb.m_acMotion) {
        for (int block = 0; block < 16; ++block) {
          if (motion.getRefIdx(block) < kFirstRef) continue;
          const MotionVector mv = motion[block];
          extremes.low = {std::min(extremes.low.x, mv.x), std::min(extremes.low.y, mv.y)};
          extremes.high = {std::max(extremes.high.x, mv.x), std::max(extremes.high.y, mv.y)};
        }
      }
    }
  }

  std::map<int, LayerMotion> m_acLayers;  // by dependency_id
};

MotionSurvey surveyMotion(const Bytes& stream) {
  MotionSurvey survey;
  decodeInto(stream, survey);
  return survey;
}

struct RangeRow {
  Row encoding;
  int baseLevelIdc;  // the lowest whose vertical range holds SearchRange, besides the size and the rate
  int rows;          // that the picture of the top layer moves up in a frame
};

void PrintTo(const RangeRow& row, std::ostream* stream) { *stream << row.encoding.name; }

// The keys of examples/single-layer.
const std::string kExampleKeys = avcMode("A0*n{P3B1L1b0L2b2L2}",
                                         "DeltaLayer1Quant=3 DeltaLayer2Quant=4 DPBSize=4 NumRefFrames=3 "
                                         "MaxRefIdxActiveP=2 Log2MaxPocLsb=6 FramesToBeEncoded=9 SearchFuncSubPel=2 ");
const std::string kCif = "SourceWidth=352 SourceHeight=288 ";
const std::string kQcif = "SourceWidth=176 SourceHeight=144 ";
constexpr TestVideo kRising36 = {.rise = 36.0 / 288};

// P pictures refer four and eight frames back, and key pictures four: farther than the level lets a vector reach.
// Over a base layer that moves half as many rows, the vectors that the layer above derives from it may reach too far.
const RangeRow kRangeRows[] = {
    {{.name = "SingleLayerRange96", .layers = {kCif}, .main = kExampleKeys + "SearchRange=96", .video = kRising36},
     13,
     36},
    {{.name = "SingleLayerRange256", .layers = {kCif}, .main = kExampleKeys + "SearchRange=256", .video = kRising36},
     21,
     36},
    {{.name = "BaseLayerRange96",
      .layers = {kQcif + "FrameRateIn=15 FrameRateOut=15"},
      .main = "FrameRate=15 FramesToBeEncoded=9 SearchRange=96",
      .video = {.rise = 40.0 / 144}},
     11,
     40},
    {{.name = "TwoLayersRange96",
      .layers = {kQcif, kCif + "InterLayerPred=2"},
      .main = "FramesToBeEncoded=9 SearchRange=96",
      .video = kRising36},
     11,
     36},
};

class VectorRange : public testing::TestWithParam<RangeRow> {};

// Codes the row, which must decode to its reconstructions with every layer's vectors within its level. Field
// macroblocks have half the vertical range, in field rows.
MotionSurvey codeWithinLevels(const Row& row) {
  const Encoding encoding(row);
  const Bytes stream = encoding.encode();
  expectRoundTrip(encoding, stream);
  MotionSurvey survey = surveyMotion(stream);
  EXPECT_EQ(survey.m_acLayers.size(), row.layers.size());
  for (const auto& [layer, motion] : survey.m_acLayers) {
    for (const bool field : {false, true}) {
      const int vertical = 4 * getMaxVerticalMvRange(motion.levelIdc) >> field;
      const MotionVectorRange& extremes = motion.extremes[field];
      const std::string where = "layer " + std::to_string(layer) + (field ? ", field" : ", frame") + " macroblocks";
      EXPECT_GE(extremes.low.y, -vertical) << where;
      EXPECT_LT(extremes.high.y, vertical) << where;
      EXPECT_GE(extremes.low.x, -kMaxHorizontalMv) << where;
      EXPECT_LT(extremes.high.x, kMaxHorizontalMv) << where;
    }
  }
  return survey;
}

TEST_P(VectorRange, FastVerticalMotionStaysWithinTheLevel) {
  const RangeRow& row = GetParam();
  const MotionSurvey survey = codeWithinLevels(row.encoding);
  ASSERT_FALSE(survey.m_acLayers.empty());
  EXPECT_EQ(survey.m_acLayers.at(0).levelIdc, row.baseLevelIdc);
  // The search did follow the motion.
  EXPECT_GE(survey.m_acLayers.rbegin()->second.getHighestRow(), 4 * row.rows);
}

INSTANTIATE_TEST_SUITE_P(Levels, VectorRange, testing::ValuesIn(kRangeRows),
                         [](const auto& row) { return row.param.encoding.name; });

std::string makeJumpingWindows() {
  std::string lines;
  for (int frame = 0; frame < 11; frame++) lines += frame % 2 ? "0,96,192,320\n" : "0,0,192,320\n";
  return lines;
}

struct InheritanceRow {
  Row encoding;
  bool topInheritsAll = true;  // else some pictures of the top layer let their macroblocks choose
};

void PrintTo(const InheritanceRow& row, std::ostream* stream) { *stream << row.encoding.name; }

const std::string kDyadicOver96x160 = "SourceWidth=192 SourceHeight=320 InterLayerPred=1 ";

// Where every macroblock inherits its motion, a layer keeps to what the layers above it can carry once it is scaled:
// twice the size, fields under frames and 1.5 times over two steps. Each clip moves faster than the top layer's level
// lets a vector reach from one frame to the next. Windows that jump by 96 rows shift the inherited vectors beyond
// anything that the base layer could keep to, and their pictures choose where they cannot inherit.
const InheritanceRow kInheritanceRows[] = {
    {{.name = "DyadicRising140",
      .layers = {"SourceWidth=96 SourceHeight=160", kDyadicOver96x160},
      .main = "SearchRange=128",
      .video = {.rise = 140.0 / 320}}},
    {{.name = "DyadicRising180",
      .layers = {"SourceWidth=96 SourceHeight=160", kDyadicOver96x160},
      .main = "SearchRange=128",
      .video = {.rise = 180.0 / 320}}},
    {{.name = "JumpingWindows",
      .layers = {"SourceWidth=96 SourceHeight=160", kDyadicOver96x160 + "UseESS=2"},
      .main = "SearchRange=128",
      .files = {{"ess.dat", makeJumpingWindows()}},
      .video = {.rise = 140.0 / 320}},
     false},
    {{.name = "FieldsUnderMbaff",
      .layers = {"SourceWidth=96 SourceHeight=160 Paff=1", "SourceWidth=144 SourceHeight=224 MbAff=1 InterLayerPred=1"},
      .main = "SearchRange=128",
      .video = {.interlaced = true, .rise = 30.0 / 224}}},
    {{.name = "ThreeInterlacedSteps",
      .layers = {"SourceWidth=64 SourceHeight=128 MbAff=1", "SourceWidth=96 SourceHeight=192 Paff=1 InterLayerPred=1",
                 "SourceWidth=144 SourceHeight=288 MbAff=1 InterLayerPred=1"},
      .main = "SearchRange=128",
      .video = {.interlaced = true, .rise = 100.0 / 288}}},
};

class InheritedRange : public testing::TestWithParam<InheritanceRow> {};

TEST_P(InheritedRange, EveryLayerStaysWithinItsLevel) {
  const InheritanceRow& row = GetParam();
  const MotionSurvey survey = codeWithinLevels(row.encoding);
  ASSERT_FALSE(survey.m_acLayers.empty());
  const LayerMotion& top = survey.m_acLayers.rbegin()->second;
  EXPECT_EQ(top.inherited == top.macroblocks, row.topInheritsAll)
      << top.inherited << " of " << top.macroblocks << " macroblocks of the top layer inherit";
}

INSTANTIATE_TEST_SUITE_P(ForcedInheritance, InheritedRange, testing::ValuesIn(kInheritanceRows),
                         [](const auto& row) { return row.param.encoding.name; });

}  // namespace
}  // namespace quarvel
