#include <algorithm>
#include <map>

#include "common/macroblock/macroblock_data_array.h"
#include "common/syntax/slice_header.h"
#include "decoder/app/decoder_application.h"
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
  MotionVector lowest;
  MotionVector highest;
};

class MotionSurvey : public PictureSink {
 public:
  ResultCode putPicture(const OutputPicture& /*picture*/) override { return ResultCode::Ok; }

  void inspectPicture(const SliceHeader& header, const MacroblockDataArray& records) override {
    LayerMotion& layer = m_acLayers[header.dependency_id];
    layer.levelIdc = header.getSps().level_idc;
    for (const MacroblockRecord& mb : records.getRecords()) {
      for (const MacroblockMotion& motion : mb.m_acMotion) {
        for (int block = 0; block < 16; ++block) {
          if (motion.getRefIdx(block) < kFirstRef) continue;
          const MotionVector mv = motion[block];
          layer.lowest = {std::min<int>(layer.lowest.x, mv.x), std::min<int>(layer.lowest.y, mv.y)};
          layer.highest = {std::max<int>(layer.highest.x, mv.x), std::max<int>(layer.highest.y, mv.y)};
        }
      }
    }
  }

  std::map<int, LayerMotion> m_acLayers;  // by dependency_id
};

MotionSurvey surveyMotion(const Bytes& stream) {
  MotionSurvey survey;
  AnnexBReader reader({reinterpret_cast<const uint8_t*>(stream.data()), stream.size()});
  testing::internal::CaptureStdout();  // the status lines
  EXPECT_EQ(DecoderApplication(reader, survey, ConcealmentMode::Off).decode(), ResultCode::Ok);
  testing::internal::GetCapturedStdout();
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

TEST_P(VectorRange, FastVerticalMotionStaysWithinTheLevel) {
  const RangeRow& row = GetParam();
  const Encoding encoding(row.encoding);
  const Bytes stream = encoding.encode();
  expectRoundTrip(encoding, stream);
  const MotionSurvey survey = surveyMotion(stream);
  ASSERT_EQ(survey.m_acLayers.size(), row.encoding.layers.size());
  EXPECT_EQ(survey.m_acLayers.at(0).levelIdc, row.baseLevelIdc);
  for (const auto& [layer, motion] : survey.m_acLayers) {
    const int vertical = 4 * getMaxVerticalMvRange(motion.levelIdc);
    EXPECT_GE(motion.lowest.y, -vertical) << "layer " << layer;
    EXPECT_LT(motion.highest.y, vertical) << "layer " << layer;
    EXPECT_GE(motion.lowest.x, -kMaxHorizontalMv) << "layer " << layer;
    EXPECT_LT(motion.highest.x, kMaxHorizontalMv) << "layer " << layer;
  }
  // The search did follow the motion.
  EXPECT_GE(survey.m_acLayers.rbegin()->second.highest.y, 4 * row.rows);
}

INSTANTIATE_TEST_SUITE_P(Levels, VectorRange, testing::ValuesIn(kRangeRows),
                         [](const auto& row) { return row.param.encoding.name; });

}  // namespace
}  // namespace quarvel
