#include "encoder_app/config_reader.h"

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <sstream>

namespace quarvel {
namespace {

// Lines are separated by semicolons here, and follow the lines of a valid configuration.
struct Input {
  std::string main = "";
  std::vector<std::string> layers = {""};
  std::string arguments = "-pf main";
  std::map<std::string, std::string> sideFiles = {};
};

struct Parsed {
  EncoderConfigReader reader;
  ResultCode result = ResultCode::Ok;
  std::string messages;

  const EncoderConfig& config() const { return reader.getConfig(); }
  const LayerConfig& layer(int index) const { return config().getLayer(index); }
};

Parsed parse(const Input& input) {
  std::map<std::string, std::string> files = input.sideFiles;
  files["main"] = "FrameRate 30;GOPSize 8;BaseLayerMode 1;NumLayers " + std::to_string(input.layers.size()) + ";";
  for (size_t index = 0; index < input.layers.size(); index++) {
    const std::string name = "layer" + std::to_string(index);
    files["main"] += "LayerCfg " + name + ";";
    files[name] = "SourceWidth 176;SourceHeight 144;" + input.layers[index];
  }
  files["main"] += input.main;
  for (auto& [name, text] : files) std::ranges::replace(text, ';', '\n');

  Parsed parsed{EncoderConfigReader([files](const std::string& name) {
    return files.contains(name) ? std::optional(files.at(name)) : std::nullopt;
  })};
  std::istringstream words(input.arguments);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  parsed.result =
      parsed.reader.parseCommandLine(std::vector<std::string>(std::istream_iterator<std::string>(words), {}));
  parsed.messages = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  return parsed;
}

const std::string kCif = "SourceWidth 352;SourceHeight 288;";
const std::string kPredicted = "InterLayerPred 2;LumaToneMapMode 0;ChromaToneMapMode 0;";  // reads no video
const std::string kAvc = "AVCMode 1;SourceWidth 176;SourceHeight 144;FramesToBeEncoded 40;DPBSize 4;NumRefFrames 2;";

TEST(ConfigReader, SplitsLines) {
  const Parsed parsed =
      parse({.layers = {"QP 20;\t QP  30# words;qp 40;InputFile in.yuv\r;MeQP2;Unknown 1;MeQP3 7 a b;FRExt 1x"}});
  ASSERT_EQ(parsed.result, ResultCode::Ok);
  EXPECT_EQ(parsed.layer(0).m_dQP, 30);
  EXPECT_EQ(parsed.layer(0).m_dMeQPLP, 30);
  EXPECT_EQ(parsed.layer(0).m_cInputFile, "in.yuv");
  EXPECT_EQ(parsed.layer(0).m_adMeQP, (std::array<double, 6>{32, 32, 0, 7, 32, 32}));
  EXPECT_EQ(parsed.layer(0).m_iFRExt, 1);
}

TEST(ConfigReader, AFileResetsKeysButNotWhatOnlyOptionsSet) {
  const Parsed parsed = parse({.arguments = "-bf early -lqp 0 10 -iper 16 -ciu 1 -encsip 0 list -pf main -gopsize 4"});
  ASSERT_EQ(parsed.result, ResultCode::Ok);
  EXPECT_EQ(parsed.reader.getOutputFile(), "test.264");
  EXPECT_EQ(parsed.layer(0).m_dQP, 32);
  EXPECT_EQ(parsed.config().m_iIntraPeriod, kNoIntraPeriod);
  EXPECT_TRUE(parsed.config().m_bConstrainedIntraUpsampling);
  EXPECT_EQ(parsed.layer(0).m_cEncSIPFile, "list");
  EXPECT_EQ(parsed.config().m_iGOPSize, 4);
}

TEST(ConfigReader, AppliesOptions) {
  const Parsed parsed =
      parse({.layers = {"", ""},
             .arguments = "-pf main -xdqp 1 2 0.5 -ec 0 2 -ecmf 1 2 -ar 1 40 -ref 1.5 -rcdo 1 -rcdo-mc-c 2 "
                          "-4tap-mc-y 1 -mqp 1 5 20"});
  ASSERT_EQ(parsed.result, ResultCode::Ok);
  EXPECT_EQ(parsed.layer(1).m_adDQP4TLevel, (std::array<double, 7>{1, 3, 3.5, 4, 4.5, 5, 5.5}));
  EXPECT_TRUE(parsed.layer(0).m_bCabac);
  EXPECT_FALSE(parsed.layer(1).m_bCabac);
  EXPECT_EQ(parsed.layer(1).m_iWeightZeroBlock, 0);
  EXPECT_EQ(parsed.layer(1).m_iWeightZeroCoeff, 32);
  EXPECT_EQ(parsed.layer(1).m_dEnhRefME, 1);
  EXPECT_EQ(parsed.layer(1).m_adMeQP[5], 20);
  EXPECT_EQ(parsed.config().m_iRCDOBlockSizes, 1);
  EXPECT_EQ(parsed.config().m_iRCDOMotionCompensationY, 0);
  EXPECT_EQ(parsed.config().m_iRCDOMotionCompensationC, 2);
}

TEST(ConfigReader, DerivesHowLayersRelate) {
  const std::string halfRate = "FrameRateIn 15;FrameRateOut 15;";
  const Parsed parsed = parse({.main = "CgsSnrRefinement 1;IntraPeriod 16",
                               .layers = {halfRate, halfRate + kPredicted, kCif, "SourceWidth 480;SourceHeight 320"}});
  ASSERT_EQ(parsed.result, ResultCode::Ok);
  EXPECT_EQ(parsed.config().m_iIntraPeriodInGops, 1);
  const auto summarise = [&](int index) {
    const LayerConfig& layer = parsed.layer(index);
    return std::array<int, 8>{layer.m_iDependencyId,
                              layer.m_iQualityLevel,
                              layer.m_iBaseQualityLevel,
                              layer.m_iGopStages,
                              layer.m_iFrameDelay,
                              layer.m_cEss.m_iSpatialScalabilityType,
                              layer.m_cEss.m_iExtendedSpatialScalability,
                              layer.m_bConstrainedIntraPred};
  };
  EXPECT_EQ(summarise(0), (std::array{0, 0, 0, 2, 18, 0, 0, 1}));
  EXPECT_EQ(summarise(1), (std::array{0, 1, 0, 2, 18, 0, 0, 1}));
  EXPECT_EQ(summarise(2), (std::array{1, 0, 1, 3, 36, 1, 0, 1}));
  EXPECT_EQ(summarise(3), (std::array{2, 0, 0, 3, 36, 3, 1, 0}));
}

TEST(ConfigReader, DividesAPictureIntoInteractiveRegions) {
  const Parsed parsed = parse({.layers = {"NumSlicGrpMns1 2;SlcGrpMapType 0;SliceMode 4;SliceArgument 4"},
                               .sideFiles = {{"sgcfg.cfg", "3 # first;; 3;2"}}});
  EXPECT_EQ(parsed.messages, "IROI: Slice Division Type 0, Num Slice 9\n");
  const IroiDivision& division = parsed.layer(0).m_cIroi;
  EXPECT_EQ(division.m_acSlices.at(4).firstMb, 48);
  EXPECT_EQ(division.m_acSlices.at(4).lastMb, 84);
  EXPECT_EQ(division.m_acSlices.at(8).height, 1);

  // Slices taller than the picture: one for each column.
  const Parsed tall = parse({.layers = {"NumSlicGrpMns1 2;SlcGrpMapType 0;SliceMode 4;SliceArgument 20"},
                             .sideFiles = {{"sgcfg.cfg", "3;3;2"}}});
  EXPECT_EQ(tall.messages, "IROI: Slice Division Type 0, Num Slice 3\n");
  EXPECT_EQ(tall.layer(0).m_cIroi.m_acSlices.at(2).lastMb, 98);
}

TEST(ConfigReader, AcceptsOddValuesThatCanBeCoded) {
  const Input cases[] = {
      {"IntraPeriod -8"},
      {.layers = {"SourceHeight 64;NumSlicGrpMns1 1;SlcGrpMapType 4"}},  // the default change rate exceeds the picture
      {.layers = {"NumSlicGrpMns1 1;SlcGrpMapType 0"}, .sideFiles = {{"sgcfg.cfg", "3;200"}}},
      {.layers = {"", kPredicted + "SourceWidth 240;InterLayerPred 3;AvcRewriteFlag 1"}},
  };
  for (const Input& input : cases) {
    const Parsed parsed = parse(input);
    EXPECT_EQ(parsed.result, ResultCode::Ok) << parsed.messages;
  }
}

TEST(ConfigReader, RefusesWithAMessage) {
  const auto options = [](const std::string& text) { return Input{.arguments = "-pf main " + text}; };
  const auto layers = [](const auto&... lines) { return Input{.layers = {lines...}}; };
  const auto avc = [](const std::string& format, const std::string& keys = "") {
    return Input{.main = kAvc + "SequenceFormatString " + format + ";" + keys};
  };
  const std::string window = kCif + "UseESS 1;ESSCropWidth 200;ESSCropHeight 200;";
  const std::pair<Input, std::string> cases[] = {
      {{.arguments = ""}, "no options"},
      {{.arguments = "-gop 8"}, "Maximum frame rate not supported"},
      {options("-x"), "unknown option -x"},
      {options("-org 0"), "lacks a value"},
      {options("-lqp 8 30"), "no layer 8"},
      {options("-mqp 0 6 30"), "out of range"},
      {options("-anafgs 0 1 file -encfgs 0 90 file"), "one -anafgs or -encfgs"},
      {options("-numl 2"), "exceeds the layer config files"},
      {{"GOPSize 8 a b c"}, "line 6: too many words"},
      {{"NumLayers 2"}, "Could not locate all layer config files"},
      {{"NumLayers 0"}, "Number of layers not supported"},
      {{.layers = std::vector<std::string>(9)}, "Number of layers not supported"},
      {{"GOPSize 128"}, "GOP Size not supported"},
      {{"IntraPeriod 12"}, "Intra period must be a power of 2 of GOP size (or -1)"},
      {{"FrameRate nan"}, "Maximum frame rate not supported"},
      {{"SearchFuncFullPel -1"}, "No Such Search Func (Full Pel)"},
      {{"LoopFilterBetaOffset 27"}, "Beta Offset exceeds supported range -26..26"},
      {{"LoopFilterAlphaC0Offset 69"}, "Alpha Offset exceeds supported range -6..6"},
      {layers("QP inf"), "finite"},
      {layers("SourceWidth 2000000000"), "too large"},
      {layers("BitDepthChroma 15"), "BitDepthChroma"},
      {layers("FrameRateOut 20"), "Number of decomposition stages is too small"},
      {layers("MbAff 1"), "multiple of 32 for interlace"},
      {layers("IDRPeriod 12"), "multiple of the GOP size"},
      {layers("IDRPeriod 8", "IDRPeriod 16"), "wherever layer 0 has one"},
      {layers("", "BaseLayerId 200"), "BaseLayerId is not possible"},
      {layers(kCif, ""), "Frame width  less than base layer frame width"},
      {layers("", kCif + "UseESS 1"), "bigger than base layer"},
      {layers("", window + "ESSCropWidth 201"), "even aligned"},
      {layers("", kCif + "UseESS 2"), "failed to open resize parameter file ess.dat"},
      {layers("NumSlicGrpMns1 8"), "NumSlicGrpMns1"},
      {layers("NumSlicGrpMns1 1"), "Error open file sgcfg.cfg"},
      {{.layers = {"NumSlicGrpMns1 1"}, .sideFiles = {{"sgcfg.cfg", "13"}}}, "value 2 is missing"},
      {{.layers = {"NumSlicGrpMns1 1"}, .sideFiles = {{"sgcfg.cfg", "13;99"}}}, "inside the picture"},
      {{.layers = {"NumROI 1"}, .sideFiles = {{"roicfg.cfg", "8;0;0"}}}, "region id"},
      {{"CgsSnrRefinement 1", std::vector<std::string>(5, kPredicted)}, "at most 4 layers"},
      {{"CgsSnrRefinement 1", {"", kPredicted + "BitDepthLuma 10"}}, "bit depths of the layer below"},
      {{"CgsSnrRefinement 1", {"", ""}}, "needs inter-layer prediction"},
      {layers("", "InterLayerPred 3;AvcRewriteFlag 1"), "AvcRewriteFlag and InterLayerPred 3"},
      {{.layers = {kCif + "Paff 1;NumSlicGrpMns1 1;SlcGrpMapType 0;SliceMode 4;SliceArgument 4"},
        .sideFiles = {{"sgcfg.cfg", "10;10"}}},
       "Interlaced IROI"},
      {{"CgsSnrRefinement 1", {""}, "-pf main -encfgs 0 90 file"}, "MGS and FGS together"},
      {{"", {"NumFGSLayers 1;FGSGroupingSize 3"}, "-pf main -pd 1"}, "at most 4 cycles"},
      {layers("NumFGSLayers 1;FGSGroupingSize 4", ""), "cannot be set in layer 0"},
      {avc("A0*n{P1P1}"), "Unvalid SequenceFormatString"},
      {avc("A0*n{P0}", "DPBSize 5000"), "No level fits"},
      {avc("A0*n{P8b0b1b2b3b4b5b6b7}"), "Log2MaxPocLsb is too small"},
      {avc("A0P1*n{P0R-0-0}"), "more R commands"},
      {avc("A0*n{P0M}"), "more references than NumRefFrames"},
      {avc("A0P1*n{P0MN0}"), "Log2MaxFrameNum is too small"},
      {avc("A0*n{p5p4p3p2p1P0}", "DPBSize 2;FrameRate 15;SearchRange 64"), "DPBSize is too small"},
  };
  for (const auto& [input, message] : cases) {
    const Parsed parsed = parse(input);
    EXPECT_NE(parsed.result, ResultCode::Ok) << message;
    EXPECT_NE(parsed.messages.find(message), std::string::npos) << message << " is not in: " << parsed.messages;
  }
}

}  // namespace
}  // namespace quarvel
