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

  // The rows have no slice groups, so the macroblocks of a picture come in raster order: of its rows in a field, and
  // pair by pair in an MBAFF frame.
  void inspectPicture(const SliceHeader& header, const MacroblockDataArray& records) override {
    LayerPartitions& layer = m_acLayers[{header.dependency_id, header.quality_level}];
    layer.levelIdc = header.getSps().level_idc;
    const int width = records.getWidthInMbs(), height = records.getFrameHeightInMbs();
    const bool field = header.getPicStructure() != PicStructure::Frame, pairs = header.isMbaffFrame();
    std::vector<int> order;
    for (int row = field && header.getPicStructure() == PicStructure::BottomField; row < height; row += 1 + field) {
      for (int column = 0; column < width; ++column) {
        if (!pairs) {
          order.push_back(row * width + column);
        } else if (row % 2 == 0) {
          order.insert(order.end(), {row * width + column, (row + 1) * width + column});
        }
      }
    }
    int before = 0;
    for (const int index : order) {
      const MbMotion motion = countMotion(records.getRecord(index), header.isP());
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
    // The same for a window that moves on steps of 8 rows, at level 3.1 in groups of 4.
    {.name = "InheritedMovingDyadic720p",
     .layers = {ofSize(640, 352), ofSize(1280, 720) + "InterLayerPred=1 UseESS=2"},
     .main = kTemporalMain + "GOPSize=4",
     .files = {{"ess.dat",
                "0,-8,1280,704\n0,0,1280,704\n0,8,1280,704\n0,16,1280,704\n0,24,1280,704\n0,16,1280,704\n"
                "0,8,1280,704\n0,0,1280,704\n0,-8,1280,704\n"}},
     .video = kRising3},
    // Copied in windows that move, and one that is twice the base.
    {.name = "MovingWindow720p",
     .layers = {ofSize(640, 368), ofSize(1280, 720) + "InterLayerPred=1 UseESS=2"},
     .main = kTemporalMain + "GOPSize=4",
     .files = {{"ess.dat",
                "320,176,640,368\n336,160,640,368\n0,0,1280,736\n320,192,640,368\n304,176,640,368\n"
                "320,176,640,368\n320,176,640,368\n0,0,1280,736\n320,176,640,368\n"}},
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

// Footage with fine detail, whose small partitions use up what two macroblocks may hold: at these sizes and rates the
// layers take levels from 3 on. Each layer's video is the source, at the layer's rate and of its size unless the
// source has one, then scaled to the layer's size and filtered.
struct FootageRow {
  Row encoding;
  std::string source;  // an ffmpeg lavfi source
  std::string filter = "";
};

void PrintTo(const FootageRow& row, std::ostream* stream) { *stream << row.encoding.name; }

// Cells of two samples at 720p, born and dying in every frame.
const std::string kLife = "life=mold=10:ratio=0.5:size=640x360";
const std::string kPairs = "FramesToBeEncoded=3 GOPSize=2 SearchRange=32 ";

std::string ofFootage(int width, int height, int qp, int rate = 30) {
  const std::string rates = "FrameRateIn=" + std::to_string(rate) + " FrameRateOut=" + std::to_string(rate);
  return "SourceWidth=" + std::to_string(width) + " SourceHeight=" + std::to_string(height) +
         " QP=" + std::to_string(qp) + " " + rates + " ";
}

const FootageRow kFootageRows[] = {
    {{.name = "Cif120",
      .layers = {ofFootage(352, 288, 28, 120)},
      .main = "FrameRate=120 FramesToBeEncoded=5 GOPSize=2 "},
     kLife},
    // testsrc2 at the search settings of the program itself, not of these tests
    {{.name = "Testsrc2Cif120",
      .layers = {ofFootage(352, 288, 28, 120)},
      .main = "FrameRate=120 FramesToBeEncoded=9 GOPSize=2 SearchFuncSubPel=0 SearchRange=96 BiPredIter=4 "
              "IterSearchRange=8 "},
     "testsrc2"},
    {{.name = "OneLayer720p", .layers = {ofFootage(1280, 720, 34)}, .main = kPairs}, kLife},
    {{.name = "Grain720p", .layers = {ofFootage(1280, 720, 22)}, .main = kPairs}, "mandelbrot", "noise=alls=16:allf=t"},
    {{.name = "SingleLayerMode720p",
      .layers = {ofFootage(1280, 720, 34)},
      .main = avcMode("A0*n{P1B0}", "FramesToBeEncoded=3 BasisQP=34")},
     kLife},
    {{.name = "Sharpened1088p60", .layers = {ofFootage(1920, 1088, 28, 60)}, .main = kPairs + "FrameRate=60"},
     "testsrc2",
     "unsharp=5:5:2.5,noise=alls=8:allf=t"},
    {{.name = "TwoSizes720p",
      .layers = {ofFootage(640, 368, 34), ofFootage(1280, 720, 34) + "InterLayerPred=2"},
      .main = kPairs},
     kLife},
    {{.name = "QualityLayers720p",
      .layers = {ofFootage(1280, 720, 40), ofFootage(1280, 720, 34) + "InterLayerPred=2"},
      .main = kPairs + "CgsSnrRefinement=1"},
     kLife},
    {{.name = "Mbaff576p50", .layers = {ofFootage(720, 576, 34, 50) + "MbAff=1"}, .main = kPairs + "FrameRate=50"},
     kLife},
    {{.name = "FieldsUnderMbaff576p50",
      .layers = {ofFootage(720, 576, 34, 50) + "Paff=1", ofFootage(720, 576, 28, 50) + "MbAff=1 InterLayerPred=2"},
      .main = kPairs + "FrameRate=50"},
     kLife},
};

void writeFootage(const Encoding& encoding, const FootageRow& row) {
  for (int layer = 0; layer <= encoding.getTop(); ++layer) {
    const VideoFormat format = encoding.getFormat(layer);
    const std::string width = std::to_string(format.width), height = std::to_string(format.height);
    const std::string rate = std::to_string(static_cast<int>(encoding.getLayerKey(layer, "FrameRateIn")));
    std::string source = row.source + (row.source.find('=') == std::string::npos ? "=" : ":");
    if (row.source.find("size=") == std::string::npos) source += "size=" + width + "x" + height + ":";
    const std::string filter =
        "scale=" + width + ":" + height + ":flags=neighbor" + (row.filter.empty() ? "" : "," + row.filter);
    encoding.succeed("ffmpeg -v error -y -f lavfi -i '" + source + "rate=" + rate + "' -vf '" + filter +
                     "' -frames:v " + std::to_string(encoding.getVideo(layer).frames) +
                     " -pix_fmt yuv420p -f rawvideo source" + std::to_string(layer) + ".yuv");
  }
}

class FootageLimitsTest : public testing::TestWithParam<FootageRow> {};

TEST_P(FootageLimitsTest, EveryMacroblockFindsAModeWithinTheLevel) {
  const Encoding encoding(GetParam().encoding);
  if (encoding.run("command -v ffmpeg").status != 0) GTEST_SKIP() << "ffmpeg is absent: it makes the footage";
  writeFootage(encoding, GetParam());
  const Bytes stream = encoding.encode();
  expectRoundTrip(encoding, stream);
  for (const auto& [ids, partitions] : surveyPartitions(stream).m_acLayers) {
    const std::string name = "layer " + std::to_string(ids.first) + ", quality level " + std::to_string(ids.second);
    EXPECT_GE(partitions.levelIdc, 30) << name;
    EXPECT_LE(partitions.vectorsPerTwoMbs, getMaxMvsPer2Mb(partitions.levelIdc)) << name;
    if (!allowsSmallBiPrediction(partitions.levelIdc)) {
      EXPECT_EQ(partitions.smallBiPartitions, 0) << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, FootageLimitsTest, testing::ValuesIn(kFootageRows), testing::PrintToStringParamName());

}  // namespace
}  // namespace quarvel
