/*
 * Tests the coding tools beyond plain layers: cropping windows, interlace, bit depths, slice
 * groups and encoder shortcuts. Functions build tables of rows, with the side files that some rows
 * need, and the RoundTrip suite runs them. The Tool suite codes each row twice, without and with
 * its keys, and also demands that the pictures differ. The tests at the end compare sizes or
 * streams of several runs, to show that a window, a tone map, a motion file or a choice of
 * inter-layer prediction takes effect.
 */
#include <algorithm>
#include <sstream>

#include "tests/end_to_end/encoding.h"

namespace quarvel {
namespace {

const std::vector<std::string> kTwoLayers = {"", kDyadic};
// The window lies in a layer of 128x128. Like the other key strings it ends in a space, because
// rows append to it, and a key appended again replaces the earlier value; several rows move the
// window that way.
const std::string kWindow = "UseESS=1 ESSCropWidth=96 ESSCropHeight=88 ESSOriginX=22 ESSOriginY=14 ";
const std::string kTenBits = "BitDepthLuma=10 BitDepthChroma=10 FRExt=1 ";
const TestVideo kInterlaced = {.interlaced = true};

std::string groups(int mapType) {
  return "NumSlicGrpMns1=1 SlcGrpChgRtMus1=4 SlcGrpMapType=" + std::to_string(mapType) + " ";
}

// The numbers fit a picture of 64x64, which has 4x4 macroblocks. For type 2, macroblocks 5 and 10
// are the corners of the 2x2 block in the middle.
std::string makeGroupFile(int mapType) {
  if (mapType == 0) return "2\n4\n";
  if (mapType == 2) return "5\n10\n";
  std::string ids;
  // One group id for each of the 16 macroblocks, in an irregular pattern of integer divisions:
  // macroblock 3 gives 21 / 5 = 4, so 0, and macroblock 4 gives 28 / 5 = 5, so 1. The ids start 0
  // 1 0 0 1 1 0 1.
  for (int mb = 0; mb < 16; mb++) ids += std::to_string(mb * 7 / 5 % 2) + "\n";
  return ids;
}

std::string makeMovingWindows() {
  std::ostringstream lines;
  // One line for each of 11 frames, from 0,0,96,88 to 20,20,116,88. The width grows along with the
  // origin, so the horizontal scaling ratio changes too, not just the position.
  for (int frame = 0; frame < 11; frame++) lines << 2 * frame << "," << 2 * frame << "," << 96 + 2 * frame << ",88\n";
  return lines.str();
}

// The table that takes 10 bits to 12 by a shift.
Bytes makeLookupFile() {
  Bytes table;
  // Steps of 4 give 1024 entries, one for each 10-bit value, stored low byte first. The entry for
  // 100 is 400 = 0x190, written as the bytes 0x90 0x01.
  for (int value = 0; value < 4096; value += 4) table += {static_cast<char>(value), static_cast<char>(value >> 8)};
  return table;
}

// The values of a row stand in the order name, layer keys, main keys, encoder options, side files
// and video, so empty strings hold the place of what a row leaves out. WindowOverhangs leaves the
// 128x128 picture on two sides: it starts at column -10 and ends at row 60 + 88 = 148.
// WindowWithoutScaling crops to 64x64, the size of the base layer.
std::vector<Row> makeWindowRows() {
  return {
      {"RatioThreeToTwo", {"", kDyadic + "SourceWidth=96 SourceHeight=96"}},
      {"UnevenRatio", {"", kDyadic + "SourceWidth=112 SourceHeight=80"}},
      {"WidthOnly", {"", kDyadic + "SourceHeight=64"}},
      {"Window", {"", kDyadic + kWindow}},
      {"WindowForcedPrediction", {"", kDyadic + kWindow + "InterLayerPred=1"}},
      {"WindowOverhangs", {"", kDyadic + kWindow + "ESSOriginX=-10 ESSOriginY=60"}},
      {"WindowWithoutScaling", {"", kDyadic + "UseESS=1 ESSCropWidth=64 ESSCropHeight=64 ESSOriginX=32 ESSOriginY=16"}},
      {"WindowMoves", {"", kDyadic + "UseESS=2"}, "", "", {{"ess.dat", makeMovingWindows()}}},
      {"ChromaPhase", {"", kDyadic + "ESSChromaPhaseX=0 ESSChromaPhaseY=1"}},
  };
}

std::vector<Row> makeInterlaceRows() {
  const std::pair<std::string, std::string> scans[] = {
      {"Frames", ""}, {"Mbaff", "MbAff=1"}, {"Fields", "Paff=1"}, {"Mixed", "Paff=2 MbAff=1"}};
  // These rows cover what the combinations below do not reach. In FieldsOverOddRowCount, for
  // example, the base layer is 48 high, which makes 3 rows of macroblocks.
  std::vector<Row> rows = {
      {"MbaffCavlc", {"MbAff=1", kDyadic + "MbAff=1"}, "", "-vlc", {}, kInterlaced},
      {"MbaffIntraBesideHalfInterPairs",
       {"MbAff=1 FRExt=1 QP=22 SourceWidth=192 SourceHeight=128"},
       "FrameRate=120 GOPSize=16 FramesToBeEncoded=33",
       "",
       {},
       {.interlaced = true, .noise = 16}},
      {"MbaffWindow", {"MbAff=1", kDyadic + kWindow + "MbAff=1 ESSOriginY=12"}, "", "", {}, kInterlaced},
      {"FieldsForcedOverMbaff", {"MbAff=1", kFiner + "InterLayerPred=1 Paff=1"}, "", "", {}, kInterlaced},
      {"FieldsBeforeIdr", {"Paff=1 IDRPeriod=4"}, "NumberReferenceFrames=2", "", {}, kInterlaced},
      {"FieldsWithMgsKeyPictures",
       {"Paff=1", kFiner + "Paff=1"},
       "CgsSnrRefinement=1 EncodeKeyPictures=1",
       "",
       {},
       kInterlaced},
      {"FieldsOverOddRowCount", {"SourceHeight=48", kDyadic + "SourceHeight=96 Paff=1"}, "", "", {}, kInterlaced},
  };
  for (const auto& [lowerName, lower] : scans) {
    for (const auto& [upperName, upper] : scans) {
      // Frames over frames has no interlace to test. The other 15 pairs give two rows each, one
      // with kFiner and one with kDyadic.
      if (lower.empty() && upper.empty()) continue;
      const std::string name = upperName + "Over" + lowerName, length = "FramesToBeEncoded=7";
      rows.push_back({name, {lower, kFiner + upper}, length, "", {}, kInterlaced});
      rows.push_back({name + "Dyadic", {lower, kDyadic + upper}, length, "", {}, kInterlaced});
    }
  }
  return rows;
}

// LookupFile puts a 12-bit layer over a 10-bit one because its table maps just these depths; a
// change of either depth needs another table.
std::vector<Row> makeDepthRows() {
  const std::string segments = "7 500\n7 520\n";
  return {
      {"TenBitsAlone", {kTenBits}},
      {"FourteenBitsLumaOnly", {"BitDepthLuma=14 FRExt=2"}},
      {"Shift", {"", kFiner + kTenBits + "LumaToneMapMode=0 ChromaToneMapMode=0"}},
      {"DerivedMapIntraBaseOnly", {"", kFiner + kTenBits + "InterLayerPred=3"}},
      {"DerivedMapDyadic", {"", kDyadic + kTenBits}},
      {"LookupFile",
       {kTenBits, kFiner + "BitDepthLuma=12 BitDepthChroma=12 LumaToneMapMode=2 ChromaToneMapMode=4"},
       "",
       "",
       {{"luma.map", makeLookupFile()}}},
      {"SegmentFiles",
       {"", kFiner + kTenBits + "LumaToneMapMode=3 ChromaToneMapMode=3"},
       "",
       "",
       {{"luma.map", segments}, {"chroma.map", segments}}},
  };
}

std::vector<Row> makeSliceRows() {
  std::vector<Row> rows = {
      {"RegionOfInterest",
       {groups(2) + "NumROI=1"},
       "",
       "",
       {{"sgcfg.cfg", makeGroupFile(2)}, {"roicfg.cfg", "0\n0\n0\n"}}},
      {"InteractiveRegions", {groups(0) + "SliceMode=4 SliceArgument=3"}, "", "", {{"sgcfg.cfg", "2\n0\n"}}},
      {"ConstrainedUpsampling", {groups(4), kDyadic}, "", "-ciu 1"},
      {"RedundantSlices", {groups(1) + "UseRedundantSlc=1", kDyadic + "UseRedundantSlc=1"}},
      // A base layer in the Extended and the Baseline profile.
      {"RedundantSlicesCavlc", {groups(1) + "UseRedundantSlc=1 SymbolMode=0", kDyadic}},
      {"SliceGroupsCavlcPSlices", {groups(3) + "SymbolMode=0", kDyadic}, "GOPSize=1"},
  };
  // Covers the seven slice group map types of H.264, 0 to 6. The file is written for each type, so
  // the loop needs no special cases.
  for (int type = 0; type <= 6; type++) {
    rows.push_back({"Map" + std::to_string(type),
                    {groups(type), kFiner + groups(type)},
                    "",
                    "",
                    {{"sgcfg.cfg", makeGroupFile(type)}}});
  }
  return rows;
}

// The prefix keeps the instantiations of RoundTrip apart, so a row's name has to be unique only
// within its own table.
INSTANTIATE_TEST_SUITE_P(Windows, RoundTrip, testing::ValuesIn(makeWindowRows()), testing::PrintToStringParamName());
INSTANTIATE_TEST_SUITE_P(Interlace, RoundTrip, testing::ValuesIn(makeInterlaceRows()),
                         testing::PrintToStringParamName());
INSTANTIATE_TEST_SUITE_P(Depth, RoundTrip, testing::ValuesIn(makeDepthRows()), testing::PrintToStringParamName());
INSTANTIATE_TEST_SUITE_P(Slices, RoundTrip, testing::ValuesIn(makeSliceRows()), testing::PrintToStringParamName());

// A tool that both programs ignored would round-trip too, so each of these must also change the pictures.
struct ToolRow {
  // What a tool depends on belongs here, such as slices, side files or loss rates, so that the two
  // runs differ by the tool's keys alone.
  Row plain;
  std::string mainKeys;
  std::string layerKeys = "";  // for every layer
};

void PrintTo(const ToolRow& row, std::ostream* stream) { *stream << row.plain.name; }

const ToolRow kToolRows[] = {
    {{"Transform8x8", kTwoLayers}, "", "FRExt=1"},
    {{"Mbaff", {""}, "", "", {}, kInterlaced}, "", "MbAff=1"},
    {{"Rewrite", {"", kFiner}}, "", "AvcRewriteFlag=1"},
    {{"AdaptiveRewrite", {"", kFiner}}, "", "AvcRewriteFlag=1 AvcAdaptiveRewriteFlag=1"},
    {{"ReducedBlockSizes", kTwoLayers}, "RCDOBlockSizes=2"},
    {{"ReducedLumaCompensation", kTwoLayers}, "RCDOMotionCompensationY=2"},
    {{"ReducedChromaCompensation", kTwoLayers}, "RCDOMotionCompensationC=1"},
    {{"ReducedDeblocking", kTwoLayers}, "RCDODeblocking=2"},
    {{"ReducedDeblockingAbove", kTwoLayers}, "RCDODeblocking=1"},
    {{"FourTaps", kTwoLayers}, "4TapMotionCompensationY=2"},
    {{"FilterOff", kTwoLayers}, "LoopFilterDisable=1"},
    {{"FilterInsideSlices", {groups(0) + "SliceMode=4 SliceArgument=2"}, "", "", {{"sgcfg.cfg", "1\n1\n"}}},
     "LoopFilterDisable=2"},
    {{"FilterLumaOnly", kTwoLayers}, "LoopFilterDisable=3"},
    {{"FilterLumaInsideSlices", {groups(4), kDyadic}}, "LoopFilterDisable=4"},
    {{"LossAwareDecision", {"PLR=5", kFiner + "PLR=10", kDyadic + "PLR=20"}, "", "-bcip"}, "LARDO=1"},
};

class Tool : public testing::TestWithParam<ToolRow> {};

TEST_P(Tool, ChangesThePicturesAndRoundTrips) {
  Row row = GetParam().plain;
  // Built before the keys are added to the row. It must outlive the second run, since its
  // reconstruction is read at the end.
  const Encoding without(row);
  without.encode();
  row.main += " " + GetParam().mainKeys;
  for (std::string& layer : row.layers) layer += " " + GetParam().layerKeys;
  const Encoding with(row);
  expectRoundTrip(with, with.encode());
  // Only the top layer is compared, so a tool has to show its effect there.
  EXPECT_TRUE(with.getRecon(with.getTop()) != without.getRecon(with.getTop()));
}

INSTANTIATE_TEST_SUITE_P(Tools, Tool, testing::ValuesIn(kToolRows), testing::PrintToStringParamName());

// Leaves out the base layer, whose bytes would blur the ratio between two runs.
double countUpperBytes(const Bytes& stream) {
  return static_cast<double>(keepUnits(stream, [](const StreamUnit& unit) { return unit.dependencyId > 0; }).size());
}

TEST(Tools, TheRightWindowSavesBits) {
  const auto encodeWith = [](const std::string& window) {
    const Encoding encoding({.layers = {"QP=26", kDyadic + window}, .main = "FramesToBeEncoded=5"});
    TestVideo base = encoding.getVideo(0);
    // Shows in the base layer exactly the part that kWindow names, as fractions of the 128 samples
    // of the upper layer. The source must be rewritten before encode reads it.
    base.view = {22 / 128.0, 14 / 128.0, 96 / 128.0, 88 / 128.0};
    encoding.writeSource(0, base);
    return countUpperBytes(encoding.encode());
  };
  // The second window has the same size but lies 6 samples too far left and 6 too low, so only the
  // position accounts for the difference. The right one must save more than 15 percent.
  EXPECT_LT(encodeWith(kWindow), 0.85 * encodeWith(kWindow + "ESSOriginX=16 ESSOriginY=20"));
}

TEST(Tools, TheRightToneMapSavesBits) {
  const auto encodeWith = [](const std::string& modes) {
    const Encoding encoding({.layers = {"QP=22", kFiner + kTenBits + "InterLayerPred=3 " + modes}});
    TestVideo graded = encoding.getVideo(1);
    // Grades the upper source only, so that a plain shift of the base layer's samples no longer
    // predicts it well.
    graded.graded = true;
    encoding.writeSource(1, graded);
    return countUpperBytes(encoding.encode());
  };
  EXPECT_LT(encodeWith(""), 0.7 * encodeWith("LumaToneMapMode=0 ChromaToneMapMode=0"));
}

TEST(Tools, AMotionFileReplacesTheSearch) {
  const Encoding encoding({.layers = {"MbAff=1"}, .video = kInterlaced});
  // This run writes motion.dat and the next one reads it back; the same motion must give the same
  // stream, byte for byte.
  const Bytes searched = encoding.encode("-mfile 0 2 motion.dat");
  EXPECT_TRUE(encoding.encode("-mfile 0 1 motion.dat") == searched);
  encoding.write("motion.dat", encoding.read("motion.dat").substr(0, 5000));
  // With the file cut short the run must fail, which also shows that the equal stream above did
  // not come from a new search.
  EXPECT_NE(encoding.tryEncode("-mfile 0 1 motion.dat").status, 0);
}

TEST(Tools, SelectiveInterLayerPrediction) {
  const Encoding encoding({.layers = {"", kFiner}, .main = "FramesToBeEncoded=5"});
  const auto analyse = [&](const std::string& mode) {
    encoding.encode("-anasip 1 " + mode + " bits.txt");
    std::istringstream text(encoding.read("bits.txt"));
    return std::vector<int>(std::istream_iterator<int>(text), {});
  };
  // Both runs use bits.txt, so each result is read before the next run starts.
  const std::vector<int> with = analyse("0"), without = analyse("1");
  // One number for each of the 5 frames. The check has to stop the test on failure, as the
  // elements are indexed below.
  ASSERT_EQ(with.size(), 5u);
  ASSERT_EQ(without.size(), 5u);
  EXPECT_LT(with[0], without[0]);

  // Frames 1 and 3 make up the highest temporal level.
  encoding.write("independent.txt", "1 3\n");
  const Bytes stream = encoding.encode("-encsip 1 independent.txt");
  expectRoundTrip(encoding, stream);
  constexpr int kLayerBaseFlag = 0x80;
  for (const StreamUnit& unit : splitUnits(stream)) {
    if (unit.dependencyId == 1) {
      // Checks both directions: the bit is set in units of level 2, frames 1 and 3, and clear in
      // those of frames 0, 2 and 4.
      EXPECT_EQ((unit.data[3] & kLayerBaseFlag) != 0, unit.temporalLevel == 2);
    }
  }
}

}  // namespace
}  // namespace quarvel
