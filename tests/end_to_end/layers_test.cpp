/*
 * Tests streams of several layers and the temporal structure within them. Most cases are rows of
 * keys that go through the shared RoundTrip test, which encodes each row and compares the decoded
 * layers with their reconstructions. The tests after the rows check what an exact round trip does
 * not show: which pictures remain when temporal levels are dropped, the order of units in an
 * access unit, and whether prediction between layers pays off in size.
 */
#include <sstream>

#include "tests/end_to_end/encoding.h"

namespace quarvel {
namespace {

// A 64x64 base under a 128x128 layer.
const std::vector<std::string> kTwoLayers = {"", kDyadic};
// A later key replaces an earlier one, so kFiner's QP of 24 gives way to 30 in the second layer.
// The QPs are 36, 30 and 24 at 64x64, then the default 30 and 25 at 128x128.
const std::vector<std::string> kMgsLayers = {"QP=36", kFiner + "QP=30", kFiner, kDyadic, kDyadic + "QP=25"};
const std::string kHalfRate = "FrameRateIn=15 FrameRateOut=15";

// The fields of a row stand in the order name, layers, main keys, options, files and video, so an
// empty string or {} holds the place of one that is skipped. The name becomes part of the test's
// name: it must be unique and made of letters, digits and underscores.
std::vector<Row> makeRows() {
  std::vector<Row> rows = {
      {"Gop1", {""}, "GOPSize=1"},
      {"Gop2", {""}, "GOPSize=2"},
      {"Gop16", {""}, "GOPSize=16 FramesToBeEncoded=21"},
      {"Gop64", {"SourceWidth=32 SourceHeight=32 FrameRateOut=7.5"}, "GOPSize=64 FramesToBeEncoded=131 MaxDelay=9000"},
      {"OneFrame", kTwoLayers, "FramesToBeEncoded=1"},
      {"ReferencesAndReordering", {"ForceReOrdering=1", kDyadic}, "NumberReferenceFrames=3"},
      {"LowDelay", kTwoLayers, "MaxDelay=0"},
      {"IntraPeriod", kTwoLayers, "IntraPeriod=4"},
      {"IdrPeriod", {"IDRPeriod=4 ForceReOrdering=1", kDyadic + "IDRPeriod=4"}, "WeightedBiprediction=2"},
      {"IdrPeriodShorterAbove", {"IDRPeriod=8", kFiner + "IDRPeriod=4"}, "FramesToBeEncoded=15"},
      {"IdrOverPredictedBase", {"", kFiner + "InterLayerPred=1 IDRPeriod=4"}},
      {"DiscardableReferences", {"", kFiner + "ForceReOrdering=1", kDyadic}, "", "-encsip 2 list", {{"list", "2 8"}}},
      {"DiscardableRefinedReferences",
       {"NumFGSLayers=2", kFiner + "InterLayerPred=3"},
       "",
       "-encsip 1 list",
       {{"list", "2 8"}}},
      {"SharedRefinedBase", {"NumFGSLayers=2", kFiner + "BaseQuality=0", kDyadic + "BaseLayerId=0"}},
      {"ExplicitCascade", {"MaxDeltaQP=3", kDyadic + "MaxDeltaQP=3"}, "", "-xdqp -2 3 1"},
      {"ScalingMatrices", {"QP=18 FRExt=2", kFiner + "QP=10 FRExt=2"}},
      {"HalfRateInput", {kHalfRate, kDyadic}, "FramesToBeEncoded=9"},
      {"HalfRateOutput", {"FrameRateOut=15", kDyadic}, "FramesToBeEncoded=9"},
      {"NoSmoothing", {"", kDyadic + "UseSmoothedRef=0"}},
      {"LowComplexity", {"FRExt=1 LowComplexityMbMode=1", kDyadic}},
      {"BaseSkipsALayer", {"", kFiner, kDyadic + "BaseLayerId=0"}, "NonRequiredEnable=1"},
      {"EightLayers",
       {"QP=38", kFiner + "QP=36", kFiner + "QP=34", kFiner + "QP=32", kDyadic, kDyadic + "QP=28", kDyadic + "QP=26",
        kDyadic + "QP=24"},
       "FramesToBeEncoded=5"},
      {"Mgs", kMgsLayers, "CgsSnrRefinement=1"},
      {"MgsSearchOnTop", kMgsLayers, "CgsSnrRefinement=1 EncodeKeyPictures=1 MGSControl=1"},
      {"MgsPredictFromTop", kMgsLayers, "CgsSnrRefinement=1 EncodeKeyPictures=1 MGSControl=2"},
      {"MgsAlwaysKeyPictures", kMgsLayers, "CgsSnrRefinement=1 EncodeKeyPictures=2"},
      {"MgsIntraBaseOnly",
       {"QP=36", kFiner + "QP=30", kFiner + "InterLayerPred=3", kDyadic + "InterLayerPred=3"},
       "CgsSnrRefinement=1 EncodeKeyPictures=1"},
      {"Weights", kTwoLayers, "WeightedPrediction=1 WeightedBiprediction=1", "", {}, {.fade = true}},
      {"InheritedWeights",
       {"", kFiner + "InterLayerPred=1"},
       "WeightedPrediction=1 WeightedBiprediction=2",
       "",
       {},
       {.fade = true}},
      {"SeiAndPictureIndex", kTwoLayers, "BaseLayerMode=2 NestingSEI=1 SceneInfo=1 TLPicIdxEnable=1"},
      {"NoPrefixUnits", kTwoLayers, "PreAndSuffixUnitEnable=0 MMCOBaseEnable=0"},
  };
  // Adds 16 rows: 4 modes, 2 coders, and an upper layer of twice the size or of the same size.
  for (const std::string mode : {"0", "1", "2", "3"}) {
    for (const std::string coder : {"vlc", "cabac"}) {
      // These keys follow kDyadic or kFiner in the layer's text, so this InterLayerPred replaces
      // the 2 that they set.
      const std::string name = "Prediction" + mode + "_" + coder, keys = "FRExt=1 InterLayerPred=" + mode;
      rows.push_back({"Dyadic" + name, {"FRExt=1", kDyadic + keys}, "", "-" + coder});
      rows.push_back({"SameSize" + name, {"FRExt=1", kFiner + keys}, "", "-" + coder});
    }
  }
  return rows;
}
// The row's name ends the test's name, as in Layers/RoundTrip.IsExact/Gop1, which a filter can
// pick out.
INSTANTIATE_TEST_SUITE_P(Layers, RoundTrip, testing::ValuesIn(makeRows()), testing::PrintToStringParamName());

TEST(Layers, DroppedTemporalLevelsLeaveExactlyTheOtherPictures) {
  const Encoding encoding({.layers = kTwoLayers, .main = "GOPSize=8 FramesToBeEncoded=19"});
  const Bytes stream = encoding.encode();
  const std::vector<Bytes> frames = splitFrames(encoding.getRecon(1), encoding.getFormat(1));
  for (int level = 0; level < 3; level++) {
    Bytes expected;
    // Each level halves the distance between pictures. Of 19 frames, level 0 keeps 0, 8 and 16,
    // level 1 every 4th, which is 5, and level 2 every 2nd, which is 10. Level 3 would be the
    // whole stream.
    for (size_t frame = 0; frame < frames.size(); frame += 8 >> level) expected += frames[frame];
    const Bytes thinned = keepUnits(stream, [level](const StreamUnit& unit) { return unit.temporalLevel <= level; });
    EXPECT_TRUE(isSameVideo(encoding.decode(thinned), expected, encoding.getFormat(1))) << "up to level " << level;
  }
}

TEST(Layers, OrderOfUnitsInAnAccessUnit) {
  // A single frame makes the stream one access unit, so the order below is that of the unit and
  // nothing repeats.
  const Encoding encoding({.layers = {"NumSlicGrpMns1=1 SlcGrpMapType=1 UseRedundantSlc=1", kFiner + "BaseQuality=1"},
                           .main = "FramesToBeEncoded=1 BaseLayerMode=2 NonRequiredEnable=1"});
  std::ostringstream order;
  for (const StreamUnit& unit : splitUnits(encoding.encode())) {
    // The byte after the one-byte unit header is the type of the first SEI message. The conversion
    // to int prints it as a number and not as a character.
    if (unit.type == 6) order << "sei" << int{unit.data[1]} << ' ';
    // Leaves out the parameter sets, types 7 and 8, so the expected text does not depend on them.
    if (unit.type == 5 || unit.type > 8) order << unit.type << '/' << unit.dependencyId << ' ';
  }
  // The run of base units comes twice, each time with two units of type 5, and the upper layer's
  // single unit follows both. The spaces at the ends matter, since the loop writes one after each
  // unit.
  const std::string baseSlices = "sei10 14/0 5/0 5/0 21/0 ";
  EXPECT_EQ(order.str(), "sei22 sei24 " + baseSlices + baseSlices + "21/1 ");
}

TEST(Layers, InterLayerPredictionSavesBits) {
  for (const std::string& upper : {kDyadic, kFiner}) {
    const Encoding encoding({.layers = {"", upper}});
    // The keys stay the same in both runs, and only the option on the command line differs.
    const auto independentSize = static_cast<double>(encoding.encode("-ilpred 1 0").size());
    // Has to be measured before the next encode(), which writes its own reconstruction under the
    // same file name.
    const double independentPsnr = encoding.getPsnr(encoding.getRecon(1), 1);
    // Size and quality are bounded together, so bits cannot be saved just by coding worse: against
    // 10000 bytes, the stream must stay below 9500 and lose less than 0.6 dB. This line also has
    // to run first, as the next one reads the reconstruction it produces.
    EXPECT_LT(encoding.encode().size(), 0.95 * independentSize) << upper;
    EXPECT_GT(encoding.getPsnr(encoding.getRecon(1), 1), independentPsnr - 0.6) << upper;
  }
}

}  // namespace
}  // namespace quarvel
