/*
 * Feeds configuration files and command lines from memory to the reader and checks the values it
 * derives, the messages it prints and the limits it enforces. parse() builds a main file and one
 * file for each entry of Input::layers, puts the test's own keys after the valid ones, runs
 * parseCommandLine() and returns reader, result and captured output together. Because a repeated
 * key takes its last value, a test writes only what it changes. Refusals are checked by result and
 * by message.
 */
#include "encoder_app/config_reader.h"

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <optional>
#include <sstream>

namespace quarvel {
namespace {

// Lines are separated by semicolons here, and follow the lines of a valid configuration.
struct Input {
  std::string main = "";
  std::vector<std::string> layers = {""};
  // A test that replaces the arguments has to repeat -pf main to have the files read; "-gop 8" by
  // itself is refused over the frame rate.
  std::string arguments = "-pf main";
  std::map<std::string, std::string> sideFiles = {};
};

// Owns the reader, so references from config() and layer() last only as long as this object.
struct Parsed {
  EncoderConfigReader reader;
  ResultCode result = ResultCode::Ok;
  std::string messages;

  const EncoderConfig& config() const { return reader.getConfig(); }
  const LayerConfig& layer(int index) const { return config().getLayer(index); }
};

Parsed parse(const Input& input) {
  std::map<std::string, std::string> files = input.sideFiles;
  // FrameRate, GOPSize, BaseLayerMode, NumLayers and one LayerCfg take five lines, so with a
  // single layer the input's first key stands on the sixth, as one expected message says.
  files["main"] = "FrameRate 30;GOPSize 8;BaseLayerMode 1;NumLayers " + std::to_string(input.layers.size()) + ";";
  for (size_t index = 0; index < input.layers.size(); index++) {
    const std::string name = "layer" + std::to_string(index);
    files["main"] += "LayerCfg " + name + ";";
    files[name] = "SourceWidth 176;SourceHeight 144;" + input.layers[index];
  }
  files["main"] += input.main;
  // Side files are converted as well, and this has to happen before the lambda below copies the
  // map.
  for (auto& [name, text] : files) std::ranges::replace(text, ';', '\n');

  // The lambda keeps its own copy of the files, so the returned reader does not depend on locals
  // of this function. A name that is not in the map gives nullopt, which stands for a file that
  // cannot be opened.
  Parsed parsed{EncoderConfigReader([files](const std::string& name) {
    return files.contains(name) ? std::optional(files.at(name)) : std::nullopt;
  })};
  std::istringstream words(input.arguments);
  // Capture has to begin before the parse. googletest allows one capture of a stream at a time, so
  // each call must also end both, which the two GetCaptured calls do.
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
  // The last valid QP wins: 20, then 30 with the comment cut off, while qp in lower case is not
  // taken as the key. MeQP2 without a value reads as 0, MeQP3 takes 7 and passes over two more
  // words, and 1x is read up to the x.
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
  // Options before -pf main are applied first and then meet the file: output name, QP and intra
  // period return to their defaults, while -ciu and -encsip survive. -gopsize comes after the file
  // and replaces its 8.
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
  // -xdqp 1 2 0.5 addresses layer 1: entry 0 is 1, entry 1 is 2 more, and each later one adds 0.5,
  // up to 5.5. Values past an end are limited here instead of refused: 40 for -ar ends in weights
  // 0 and 32, and 1.5 for -ref in 1. RCDO luma compensation ends at 0 with -4tap-mc-y given,
  // although -rcdo is 1.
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
  // Layer 1 repeats the size of layer 0 and becomes its quality level 1. Layer 2 doubles both
  // sides; layer 3 goes from 352x288 to 480x320, with a different ratio each way, and counts as
  // extended spatial scalability. At 15 of 30 frames a second a group has two stages instead of
  // three and half the delay, 18 instead of 36.
  const Parsed parsed = parse({.main = "CgsSnrRefinement 1;IntraPeriod 16",
                               .layers = {halfRate, halfRate + kPredicted, kCif, "SourceWidth 480;SourceHeight 320"}});
  ASSERT_EQ(parsed.result, ResultCode::Ok);
  // An intra period of 16 is 8 * 2^1; the expected 1 fits the exponent, not the count of two
  // groups.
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
  // Base quality level 1 points at layer 1, the highest quality of the dependency layer below.
  // Constrained intra prediction is on here but off in the top layer, on which no other layer
  // builds.
  EXPECT_EQ(summarise(2), (std::array{1, 0, 1, 3, 36, 1, 0, 1}));
  EXPECT_EQ(summarise(3), (std::array{2, 0, 0, 3, 36, 3, 1, 0}));
}

TEST(ConfigReader, DividesAPictureIntoInteractiveRegions) {
  // 176x144 is 11x9 macroblocks. The runs 3, 3, 2 are lengths less one, so the three groups are
  // columns of 4 + 4 + 3 = 11, and SliceArgument 4 cuts the nine rows into 4 + 4 + 1, which makes
  // nine slices. The comment and the blank line in the side file are skipped.
  const Parsed parsed = parse({.layers = {"SymbolMode 0;NumSlicGrpMns1 2;SlcGrpMapType 0;SliceMode 4;SliceArgument 4"},
                               .sideFiles = {{"sgcfg.cfg", "3 # first;; 3;2"}}});
  EXPECT_EQ(parsed.messages, "IROI: Slice Division Type 0, Num Slice 9\n");
  const IroiDivision& division = parsed.layer(0).m_cIroi;
  // Slice 4 is the middle column in rows 4 to 7: it begins at 4 * 11 + 4 = 48 and ends at 7 * 11 +
  // 7 = 84.
  EXPECT_EQ(division.m_acSlices.at(4).firstMb, 48);
  EXPECT_EQ(division.m_acSlices.at(4).lastMb, 84);
  EXPECT_EQ(division.m_acSlices.at(8).height, 1);

  // Slices taller than the picture: one for each column.
  const Parsed tall = parse({.layers = {"SymbolMode 0;NumSlicGrpMns1 2;SlcGrpMapType 0;SliceMode 4;SliceArgument 20"},
                             .sideFiles = {{"sgcfg.cfg", "3;3;2"}}});
  EXPECT_EQ(tall.messages, "IROI: Slice Division Type 0, Num Slice 3\n");
  // Row 8, column 10: 8 * 11 + 10 = 98, the last macroblock of the picture.
  EXPECT_EQ(tall.layer(0).m_cIroi.m_acSlices.at(2).lastMb, 98);
}

TEST(ConfigReader, AcceptsOddValuesThatCanBeCoded) {
  // Some rows pass close to a refusal. A run of 200 exceeds the 99 macroblocks, yet interleaved
  // groups accept it. InterLayerPred 3 with AvcRewriteFlag is refused between layers of equal size
  // but passes at width 240 over a base of 176.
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
  // Takes one argument for each layer, so layers("", x) puts x into layer 1 over a plain layer 0.
  const auto layers = [](const auto&... lines) { return Input{.layers = {lines...}}; };
  // The extra keys come last so that they can replace those of kAvc, as DPBSize 5000 replaces 4.
  const auto avc = [](const std::string& format, const std::string& keys = "") {
    return Input{.main = kAvc + "SequenceFormatString " + format + ";" + keys};
  };
  const std::string window = kCif + "UseESS 1;ESSCropWidth 200;ESSCropHeight 200;";
  // Several rows turn on small numbers. -mqp has entries 0 to 5, so 6 is out of range. IDRPeriod
  // 16 over 8 leaves layer 1 without an IDR picture at frame 8. Macroblocks run from 0 to 98, so
  // 99 lies outside the picture, and a height of 144 is no multiple of 32, which MbAff needs.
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
    // Result and text are both checked, since a refusal for some other reason would satisfy the
    // first alone.
    EXPECT_NE(parsed.result, ResultCode::Ok) << message;
    EXPECT_NE(parsed.messages.find(message), std::string::npos) << message << " is not in: " << parsed.messages;
  }
}

// The keys of `main` and of each layer come after the input's own.
Input change(Input input, const std::string& main, const std::vector<std::string>& layers = {}) {
  // The input is taken by value, so the caller's original can still be parsed as the refused case.
  input.main += ";" + main;
  // The list may be shorter than input.layers but must not be longer, as operator[] checks no
  // bounds. An empty string adds no key to its layer.
  for (size_t layer = 0; layer < layers.size(); layer++) input.layers[layer] += ";" + layers[layer];
  return input;
}

// A key is offered only where it mends the limit: with the keys that must change beside it, within the sizes of the
// layer below, and keeping the limits that the layer meets. Changed as offered, the configuration passes every check.
TEST(ConfigReader, ALevelRefusalOffersOnlyWhatMendsIt) {
  struct Case {
    Input input;
    // Ending in the newline makes the match strict: a further key offered after the expected ones
    // would break it.
    std::string message;  // to the end of the line
    // Left empty where the message offers no change, or where the offer is checked by its text
    // alone.
    std::optional<Input> wayOut = std::nullopt;
  };
  // 8160 macroblocks 30 times a second are 244800, just under the 245760 of level 4.1. Halving 60
  // needs a group of at least two, so the way out changes both keys.
  const Input mbAff1920x1088{.main = "FrameRate 60;GOPSize 1",
                             .layers = {"SourceWidth 1920;SourceHeight 1088;FrameRateIn 60;FrameRateOut 60;MbAff 1"}};
  const std::string at60 = "SourceWidth 1600;SourceHeight 896;FrameRateIn 60;FrameRateOut 60;";
  // Layer 0 has the same size, and a layer may not be smaller than the one below it, so only the
  // rate can go down: 5600 * 30 = 168000.
  const Input mbAffOver1600x896{.main = "FrameRate 60;GOPSize 1", .layers = {at60, kPredicted + at60 + "MbAff 1"}};
  // 240 * 136 are 32640 macroblocks; five frames take 163200 of the 184320 that level 5.1 holds,
  // and a sixth no longer fits.
  const std::string avc3840x2176 = kAvc + "SequenceFormatString A0*n{P0};SourceWidth 3840;SourceHeight 2176;";
  // 576 * 4 macroblocks are few in all; it is the side of 576 that breaks the limit. The root of 8
  // * 36864 is 543, and 543 * 16 = 8688 is the width in the way out.
  const Input frame9216x64{.layers = {"SourceWidth 9216;SourceHeight 64"}};
  const Input avc9216x64{.main = kAvc + "SequenceFormatString A0*n{P0};SourceWidth 9216;SourceHeight 64"};
  const std::string tooLarge =
      "Frame size is too large for every level: a frame of 576x4 macroblocks, and level 5.1 "
      "holds 36864 in all and 543 on a side (MaxFS); lower SourceWidth\n";
  // At 120 frames a second, 983040 / 36864 = 26.7 rules out a rate of 30 and leaves 15, which
  // takes groups of 8. In the last row no single key helps: the layer below keeps the width at 300
  // macroblocks or more, and 300 * 200 = 60000 still exceeds 36864, while a lower height leaves
  // the side of 600 above 543.
  const Case cases[] = {
      // FrameRateOut 30 alone is refused: it needs groups of two frames.
      {mbAff1920x1088,
       "layer 0: no level that allows interlace (2.1 to 4.1) allows its macroblock rate: 8160 macroblocks 60 times a "
       "second are 489600, and level 4.1 allows 245760 (MaxMBPS); lower FrameRateOut (with a GOPSize of at least 2), "
       "SourceWidth or SourceHeight\n",
       change(mbAff1920x1088, "GOPSize 2", {"FrameRateOut 30"})},
      {mbAffOver1600x896,
       "layer 1: no level that allows interlace (2.1 to 4.1) allows its macroblock rate: 5600 macroblocks 60 times a "
       "second are 336000, and level 4.1 allows 245760 (MaxMBPS); lower FrameRateOut (with a GOPSize of at least 2)\n",
       change(mbAffOver1600x896, "GOPSize 2", {"", "FrameRateOut 30"})},
      // Layer 0 at 3.75 frames a second needs groups of 8, and layer 1 is no smaller than layer 0: nothing mends it.
      {{.layers = {"SourceWidth 1600;SourceHeight 896;FrameRateOut 3.75",
                   kPredicted + "SourceWidth 1600;SourceHeight 896;Paff 1"}},
       "layer 1: no level that allows interlace (2.1 to 4.1) allows its frame buffer: 8 frames of 5600 macroblocks are "
       "44800, and level 4.1 holds 32768 (MaxDpbMbs)\n"},
      // A rate that level 5.1 allows needs groups of 8, whose 8 frames it does not hold.
      {{.main = "FrameRate 120;GOPSize 1",
        .layers = {"SourceWidth 4096;SourceHeight 2304;FrameRateIn 120;FrameRateOut 120"}},
       "layer 0: no level allows its macroblock rate: 36864 macroblocks 120 times a second are 4423680, and level 5.1 "
       "allows 983040 (MaxMBPS); lower SourceWidth or SourceHeight\n"},
      // NumRefFrames is named only where DPBSize cannot go low enough without it.
      {{.main = avc3840x2176 + "DPBSize 6;NumRefFrames 6"},
       "No level fits its frame buffer: 6 frames of 32640 macroblocks are 195840, and level 5.1 holds 184320 "
       "(MaxDpbMbs); lower DPBSize and NumRefFrames, SourceWidth or SourceHeight\n",
       Input{.main = avc3840x2176 + "DPBSize 5;NumRefFrames 5"}},
      {{.main = avc3840x2176 + "DPBSize 6;NumRefFrames 4"},
       "lower DPBSize, SourceWidth or SourceHeight\n",
       Input{.main = avc3840x2176 + "DPBSize 5;NumRefFrames 4"}},
      // The longer side of level 5.1 is the square root of 8 times its MaxFS.
      {frame9216x64, tooLarge, change(frame9216x64, "", {"SourceWidth 8688"})},
      {avc9216x64, tooLarge, change(avc9216x64, "SourceWidth 8688")},
      {{.layers = {"SourceWidth 4800;SourceHeight 1600", kPredicted + "SourceWidth 9600;SourceHeight 3200"}},
       "Frame size is too large for every level: a frame of 600x200 macroblocks, and level 5.1 holds 36864 in all and "
       "543 on a side (MaxFS)\n"},
  };
  for (const Case& test : cases) {
    const Parsed refused = parse(test.input);
    EXPECT_NE(refused.result, ResultCode::Ok) << test.message;
    EXPECT_NE(refused.messages.find(test.message), std::string::npos)
        << test.message << " is not in: " << refused.messages;
    if (!test.wayOut) continue;
    const Parsed mended = parse(*test.wayOut);
    EXPECT_EQ(mended.result, ResultCode::Ok) << test.message << " as it offers: " << mended.messages;
  }
}

// One value past each end of every range that the reference gives; "" where the range has no such end.
TEST(ConfigReader, RefusesValuesPastTheEndsOfTheirRanges) {
  // Main and SingleLayer both write to the main file, the latter after the keys of kAvc. Layer1
  // stands over a plain layer 0, with inter-layer prediction switched on.
  enum class In { Main, SingleLayer, Layer0, Layer1 };
  struct Range {
    In file;
    std::string key;
    std::string below, above;
    // Keys that have to be present so that the tested value is the only thing to refuse.
    std::string context = "";
  };
  // The window fills the whole 176x144 picture: an origin of 1 already pushes it over the edge,
  // and 174 or 142 is smaller than the base layer.
  const std::string window = "UseESS 1;ESSCropWidth 176;ESSCropHeight 144;";
  // For some keys the value breaks a grid instead of an end: 168 and 136 are no multiples of 16, a
  // rate of 20 is not 30 divided by a power of two, and IDRPeriod 12 is no multiple of 8. As
  // context, SourceHeight 160 is 5 * 32, as interlace needs, and DPBSize 16 replaces the 4 of
  // kAvc, which would limit NumRefFrames sooner.
  const Range ranges[] = {
      {In::Main, "FrameRate", "0", ""},
      {In::Main, "FramesToBeEncoded", "0", ""},
      {In::Main, "SearchMode", "-1", "5"},
      {In::Main, "SearchFuncFullPel", "-1", "4"},
      {In::Main, "SearchFuncSubPel", "-1", "3"},
      {In::Main, "SearchRange", "-1", "513"},
      {In::Main, "BiPredIter", "-1", ""},
      {In::Main, "IterSearchRange", "-1", "16385"},
      {In::Main, "LoopFilterDisable", "-1", "5"},
      {In::Main, "LoopFilterAlphaC0Offset", "-7", "7"},
      {In::Main, "LoopFilterBetaOffset", "-7", "7"},
      {In::Main, "WeightedPrediction", "-1", "2"},
      {In::Main, "WeightedBiprediction", "-1", "3"},
      {In::Main, "NestingSEI", "-1", "2"},
      {In::Main, "SceneInfo", "-1", "2"},
      {In::Main, "NumLayers", "0", "9"},
      {In::Main, "BaseLayerMode", "-1", "3"},
      {In::Main, "GOPSize", "0", "128"},
      {In::Main, "IntraPeriod", "-2", "0"},
      {In::Main, "MaxDelay", "-1", ""},
      {In::Main, "NumberReferenceFrames", "0", "16"},
      {In::Main, "CgsSnrRefinement", "-1", "2"},
      {In::Main, "EncodeKeyPictures", "-1", "3"},
      {In::Main, "MGSControl", "-1", "3"},
      {In::Main, "MGSKeyPicMotRef", "-1", "2"},
      {In::Main, "PreAndSuffixUnitEnable", "-1", "2"},
      {In::Main, "MMCOBaseEnable", "-1", "2"},
      {In::Main, "NonRequiredEnable", "-1", "2"},
      {In::Main, "TLPicIdxEnable", "-1", "2"},
      {In::Main, "TLNestingFlag", "-1", "2"},
      {In::Main, "LARDO", "-1", "2"},
      {In::Main, "RCDOBlockSizes", "-1", "3"},
      {In::Main, "RCDOMotionCompensationY", "-1", "3"},
      {In::Main, "RCDOMotionCompensationC", "-1", "3"},
      {In::Main, "RCDODeblocking", "-1", "3"},
      {In::Main, "4TapMotionCompensationY", "-1", "3"},
      {In::SingleLayer, "AVCMode", "-1", "2"},
      {In::SingleLayer, "SourceWidth", "0", "168"},
      {In::SingleLayer, "SourceHeight", "0", "136"},
      {In::SingleLayer, "SymbolMode", "-1", "2"},
      {In::SingleLayer, "FRExt", "-1", "3"},
      {In::SingleLayer, "DPBSize", "0", "17"},
      {In::SingleLayer, "NumRefFrames", "0", "17", "DPBSize 16;"},
      {In::SingleLayer, "MaxRefIdxActiveP", "0", "16"},
      {In::SingleLayer, "MaxRefIdxActiveBL0", "0", "16"},
      {In::SingleLayer, "MaxRefIdxActiveBL1", "0", "16"},
      {In::SingleLayer, "Log2MaxFrameNum", "3", "17"},
      {In::SingleLayer, "Log2MaxPocLsb", "3", "16"},
      {In::Layer0, "SourceWidth", "0", "168"},
      {In::Layer0, "SourceHeight", "0", "136"},
      {In::Layer0, "BitDepthLuma", "7", "15"},
      {In::Layer0, "BitDepthChroma", "7", "15"},
      {In::Layer0, "FrameRateIn", "20", "60"},
      {In::Layer0, "FrameRateOut", "20", "60"},
      {In::Layer0, "SymbolMode", "-1", "2"},
      {In::Layer0, "FRExt", "-1", "3"},
      {In::Layer0, "MbAff", "-1", "2", "SourceHeight 160;"},
      {In::Layer0, "Paff", "-1", "3", "SourceHeight 160;"},
      {In::Layer0, "IDRPeriod", "4", "12"},
      {In::Layer0, "MaxDeltaQP", "-1", "8"},
      {In::Layer0, "ExplicitQPCascading", "-1", "2"},
      {In::Layer0, "ForceReOrdering", "-1", "2"},
      {In::Layer0, "LowComplexityMbMode", "-1", "2"},
      {In::Layer0, "MotionInfoMode", "-1", "3"},
      {In::Layer1, "InterLayerPred", "-1", "4"},
      {In::Layer1, "BaseLayerId", "-2", "1"},
      {In::Layer1, "UseSmoothedRef", "-1", "2"},
      {In::Layer1, "AvcRewriteFlag", "-1", "2"},
      {In::Layer1, "AvcAdaptiveRewriteFlag", "-1", "2"},
      {In::Layer1, "UseESS", "-1", "3"},
      {In::Layer1, "ESSOriginX", "-1", "1", window},
      {In::Layer1, "ESSOriginY", "-1", "1", window},
      {In::Layer1, "ESSCropWidth", "174", "177", window},
      {In::Layer1, "ESSCropHeight", "142", "145", window},
      {In::Layer1, "ESSChromaPhaseX", "-2", "3"},
      {In::Layer1, "ESSChromaPhaseY", "-2", "3"},
      {In::Layer1, "ESSBaseChromaPhaseX", "-2", "3"},
      {In::Layer0, "ESSBaseChromaPhaseY", "-2", "3"},
      {In::Layer1, "LumaToneMapMode", "-1", "4"},
      {In::Layer1, "ChromaToneMapMode", "-1", "5"},
      {In::Layer0, "NumSlicGrpMns1", "-1", "8"},
      {In::Layer0, "SlcGrpMapType", "-1", "7", "NumSlicGrpMns1 1;SlcGrpMapType 4;"},
      {In::Layer0, "SlcGrpMapType", "-1", "7"},  // also in a layer of one slice group
      {In::Layer0, "SlcGrpChgDrFlag", "-1", "2"},
      {In::Layer0, "SlcGrpChgRtMus1", "-1", "", "NumSlicGrpMns1 1;SlcGrpMapType 4;"},
      {In::Layer0, "NumROI", "-1", "9"},
      {In::Layer0, "UseRedundantSlc", "-1", "2"},
      {In::Layer0, "PLR", "-1", "101"},
      {In::Layer0, "NumFGSLayers", "-0.5", "3.5"},
      {In::Layer0, "ClosedLoop", "-1", "3"},
      {In::Layer0, "FGSMotion", "-1", "3"},
      {In::Layer0, "WeightZeroBlock", "-1", "33"},
      {In::Layer0, "WeightZeroCoeff", "-1", "33"},
      {In::Layer0, "FgsEncStructure", "-1", "2"},
      {In::Layer0, "FGSGroupingSize", "0", "17"},
      {In::Layer0, "FGSVectorMode", "-1", "2"},
  };
  const auto place = [](In file, const std::string& setting) {
    switch (file) {
      case In::Main: return Input{.main = setting};
      case In::SingleLayer: return Input{.main = kAvc + setting};
      case In::Layer0: return Input{.layers = {setting}};
      case In::Layer1: break;
    }
    return Input{.layers = {"", kPredicted + setting}};
  };
  for (const Range& range : ranges) {
    // An assertion that ends the test, because a context that is refused by itself would make the
    // refusals below prove nothing.
    ASSERT_EQ(parse(place(range.file, range.context)).result, ResultCode::Ok) << range.context;
    for (const std::string& value : {range.below, range.above}) {
      if (value.empty()) continue;
      // The key follows the context and so replaces the same key given there, as with
      // SlcGrpMapType 4.
      const std::string setting = range.context + range.key + " " + value + ";";
      const Parsed parsed = parse(place(range.file, setting));
      EXPECT_NE(parsed.result, ResultCode::Ok) << setting << " is accepted";
      EXPECT_NE(parsed.messages, "") << setting << " is refused without a message";
    }
  }
}

}  // namespace
}  // namespace quarvel
