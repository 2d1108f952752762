#include <algorithm>
#include <map>

#include "common/macroblock/macroblock_data_array.h"
#include "common/syntax/slice_header.h"
#include "decoder/store/picture_sink.h"
#include "tests/end_to_end/encoding.h"

namespace quarvel {
namespace {

// MaxMvsPer2Mb of H.264 Table A-1; none below level 3.
int getMaxMvsPer2Mb(int levelIdc) {
  if (levelIdc < 30) return 1 << 20;
  return levelIdc == 30 ? 32 : 16;
}

// Table A-4: from level 3.1, no sub-macroblock partition below 8x8 is predicted from both lists.
bool allowsSmallBiPrediction(int levelIdc) { return levelIdc < 31; }

int getSubPartitions(BlockMode mode) {
  if (mode == BlockMode::Sub4x4) return 4;
  return mode == BlockMode::Sub8x4 || mode == BlockMode::Sub4x8 ? 2 : 1;
}

// Clause A.3: every list of every partition counts; skip and direct macroblocks count the vectors of their 8x8 blocks,
// since the streams infer direct motion so; P_Skip has one.
struct MbMotion {
  int vectors = 0;
  int smallBiPartitions = 0;
};

MbMotion countMotion(const MacroblockRecord& mb, bool pSlice) {
  if (mb.isIntra()) return {};
  if (mb.isSkipOrDirect() && pSlice) return {1, 0};
  const auto lists = [&](int quadrant) {
    return (mb.m_acMotion[0].m_aiRefIdx[quadrant] >= kFirstRef) + (mb.m_acMotion[1].m_aiRefIdx[quadrant] >= kFirstRef);
  };
  switch (mb.m_eMode) {
    case MbMode::Inter16x16: return {lists(0), 0};
    case MbMode::Inter16x8: return {lists(0) + lists(2), 0};
    case MbMode::Inter8x16: return {lists(0) + lists(1), 0};
    default: break;
  }
  MbMotion motion;
  for (int quadrant = 0; quadrant < 4; ++quadrant) {
    const int parts = mb.isInter8x8Mode() ? getSubPartitions(mb.m_aeBlockModes[quadrant]) : 1;
    motion.vectors += parts * lists(quadrant);
    if (parts > 1 && lists(quadrant) == 2) motion.smallBiPartitions += parts;
  }
  return motion;
}

// The most vectors of two macroblocks that follow each other in decoding order, and the small bi-predicted partitions.
struct LayerPartitions {
  int levelIdc = 0;
  int vectorsPerTwoMbs = 0;
  int smallBiPartitions = 0;
};

class PartitionSurvey : public PictureSink {
 public:
  ResultCode putPicture(const OutputPicture& /*picture*/) override { return ResultCode::Ok; }

  // The rows here are progressive and have no slice groups, so records lie in decoding order.
  void inspectPicture(const SliceHeader& header, const MacroblockDataArray& records) override {
    LayerPartitions& layer = m_acLayers[{header.dependency_id, header.quality_level}];
    layer.levelIdc = header.getSps().level_idc;
    int before = 0;
    for (const MacroblockRecord& mb : records.getRecords()) {
      const MbMotion motion = countMotion(mb, header.isP());
      layer.vectorsPerTwoMbs = std::max(layer.vectorsPerTwoMbs, before + motion.vectors);
      layer.smallBiPartitions += motion.smallBiPartitions;
      before = motion.vectors;
    }
  }

  std::map<std::pair<int, int>, LayerPartitions> m_acLayers;  // by dependency_id and quality_level
};

PartitionSurvey surveyPartitions(const Bytes& stream) {
  PartitionSurvey survey;
  decodeInto(stream, survey);
  return survey;
}

// The keys of examples/temporal, at QP 22 in groups of 8.
const std::string kTemporalMain = "FrameRate=30 FramesToBeEncoded=9 GOPSize=8 IntraPeriod=32 SearchRange=32 ";
const std::string kTemporalLayer =
    "QP=22 FRExt=1 ExplicitQPCascading=1 DQP4TLevel0=-3 DQP4TLevel1=0 DQP4TLevel2=1 DQP4TLevel3=2 DQP4TLevel4=3 ";
std::string ofSize(int width, int height) {
  return kTemporalLayer + "SourceWidth=" + std::to_string(width) + " SourceHeight=" + std::to_string(height) + " ";
}

// Fine motion at these sizes: the search likes small partitions, and bi-predicts many of them.
constexpr TestVideo kRising3 = {.rise = 3.0 / 720};

const Row kPartitionRows[] = {
    {.name = "OneLayer720p", .layers = {ofSize(1280, 720)}, .main = kTemporalMain, .video = kRising3},
    {.name = "Dyadic704p",
     .layers = {ofSize(640, 352), ofSize(1280, 704) + "InterLayerPred=2"},
     .main = kTemporalMain,
     .video = kRising3},
    {.name = "Scaled720p",
     .layers = {ofSize(640, 368), ofSize(1280, 720) + "InterLayerPred=2"},
     .main = kTemporalMain,
     .video = kRising3},
    // The layer above inherits every partition as it is, and skipped macroblocks become P_8x8 ones.
    {.name = "Quality720p",
     .layers = {ofSize(1280, 720), ofSize(1280, 720) + "InterLayerPred=1 QP=16"},
     .main = kTemporalMain + "CgsSnrRefinement=1",
     .video = kRising3},
    // A base at level 3.0 keeps the limits of 3.1 for the layer above.
    {.name = "SameSizeAtTwiceTheRate",
     .layers = {ofSize(720, 576) + "FrameRateIn=15 FrameRateOut=15", ofSize(720, 576) + "InterLayerPred=1 QP=16"},
     .main = kTemporalMain,
     .video = kRising3},
    // Each 8x8 block lies over one base 4x4 block, so the layer above gets no partition below 8x8 whatever the base
    // has.
    {.name = "InheritedDyadic704p",
     .layers = {ofSize(640, 352), ofSize(1280, 704) + "InterLayerPred=1"},
     .main = kTemporalMain,
     .video = kRising3},
    // Copied in a window: a macroblock that the layer above chooses may come just before a copied one.
    {.name = "Window720p",
     .layers = {ofSize(640, 368), ofSize(1280, 720) +
                                      "InterLayerPred=1 UseESS=1 ESSCropWidth=640 ESSCropHeight=368 ESSOriginX=320 "
                                      "ESSOriginY=176"},
     .main = kTemporalMain,
     .video = kRising3},
};

class PartitionLimitsTest : public testing::TestWithParam<Row> {};

TEST_P(PartitionLimitsTest, SmallPartitionsStayWithinTheLevel) {
  const Encoding encoding(GetParam());
  const Bytes stream = encoding.encode();
  expectRoundTrip(encoding, stream);
  const PartitionSurvey survey = surveyPartitions(stream);
  ASSERT_EQ(survey.m_acLayers.size(), GetParam().layers.size());
  int layer = 0;  // the layers come in the order of their ids
  for (const auto& ids : survey.m_acLayers) {
    const LayerPartitions& partitions = ids.second;
    const std::string name = "layer" + std::to_string(layer);
    RecordProperty(name + "Level", partitions.levelIdc);
    RecordProperty(name + "VectorsPerTwoMbs", partitions.vectorsPerTwoMbs);
    RecordProperty(name + "SmallBiPartitions", partitions.smallBiPartitions);
    RecordProperty(name + "Psnr", std::to_string(encoding.getPsnr(encoding.getRecon(layer), layer)));
    EXPECT_GE(partitions.levelIdc, 30) << name;
    EXPECT_LE(partitions.vectorsPerTwoMbs, getMaxMvsPer2Mb(partitions.levelIdc)) << name;
    if (!allowsSmallBiPrediction(partitions.levelIdc)) {
      EXPECT_EQ(partitions.smallBiPartitions, 0) << name;
    }
    ++layer;
  }
  RecordProperty("bytes", static_cast<int>(stream.size()));
}

INSTANTIATE_TEST_SUITE_P(Levels, PartitionLimitsTest, testing::ValuesIn(kPartitionRows),
                         testing::PrintToStringParamName());

}  // namespace
}  // namespace quarvel
