/*
 * Builds small layer stacks, each from one row of a table, and holds two results against the row:
 * the verdict and message of checkInheritedPartitions, and the limits that
 * InheritedPartitions::derive finds for layer 0. makeConfig makes the stack and the row's `change`
 * then alters it, so both calls see the same altered configuration and levels. The message is read
 * from captured standard error and matched by fragments, in both directions: a refusal must
 * contain the phrase about two macroblocks, and an accepted row must not.
 */
#include "encoder/config/inherited_partitions.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace quarvel {
namespace {

// Each layer over the one before; its window is the whole picture.
EncoderConfig makeConfig(const std::vector<VideoFormat>& formats) {
  EncoderConfig config;
  config.m_iNumLayers = static_cast<int>(formats.size());
  for (int i = 0; i < config.m_iNumLayers; ++i) {
    LayerConfig& layer = config.getLayer(i);
    // Layers start with dependency ids of their own, as spatial layers; keepKeyMotion takes layer
    // 1 back to id 0 to make it a quality level.
    layer.m_iLayerIndex = layer.m_iDependencyId = i;
    layer.m_iBaseLayerId = i - 1;
    layer.m_cFormat = formats[i];
    // Set on layer 0 too, so that a row about choosing layers has to change it explicitly.
    layer.m_eInterLayerPred = InterLayerPred::Always;
    layer.m_cEss = {.m_iOutWidth = formats[i].width, .m_iOutHeight = formats[i].height};
  }
  return config;
}

void setWindow(LayerConfig& layer, int x, int y, int width, int height) {
  // This replaces the whole struct, including the output size that makeConfig filled in, so the
  // window must come complete.
  layer.m_cEss = {
      .m_iExtendedSpatialScalability = 1, .m_iOutWidth = width, .m_iOutHeight = height, .m_iPosX = x, .m_iPosY = y};
}

// A window for each picture, as the crop file gives them.
void moveWindow(LayerConfig& layer, std::vector<CropWindow> windows) {
  // Unlike setWindow, this keeps the output size from makeConfig and adds the list beside it.
  layer.m_cEss.m_iExtendedSpatialScalability = 2;
  layer.m_cEss.m_acPictureWindows = std::move(windows);
}

// Layer 1 is a quality level of layer 0 that keeps its motion in key pictures.
void keepKeyMotion(EncoderConfig& config) {
  config.m_bCgsSnrRefinement = true;
  config.m_iEncodeKeyPictures = 1;
  config.m_iMGSKeyPicMotRef = 0;
  LayerConfig& layer = config.getLayer(1);
  layer.m_iDependencyId = 0;
  // Adaptive takes the layer out of the rule for forced layers. What derive still finds then comes
  // from the key pictures, so the row with two equal sizes expects no `always` limits but
  // kCopiedBy31 in `keyPictures`.
  layer.m_eInterLayerPred = InterLayerPred::Adaptive;
}

// What layer 0 keeps: the limits of level 3.1 and up, counting P_Skip as four vectors.
constexpr PartitionLimits kCopiedBy31 = {
    .maxVectorsPerTwoMbs = 16, .smallBiPrediction = false, .skipAsQuadrants = true};
// For rows where two macroblocks in a row above need not be two in a row in layer 0, as at the
// edge of a window or with slice groups below. The limit of 16 for a pair cannot simply be carried
// over, so one macroblock is held to half of it, 8.
constexpr PartitionLimits kHalvedBy31 = {
    .maxVectorsPerTwoMbs = 16, .maxVectorsPerMb = 8, .smallBiPrediction = false, .skipAsQuadrants = true};

TEST(InheritedPartitions, TheLayerBelowKeepsWhatCopiesNeedAndTheCheckRefusesWhatNoLimitKeeps) {
  const VideoFormat hd{1280, 720}, sd{640, 368}, half{640, 352}, doubled{1280, 704};
  struct Case {
    std::string name;
    std::vector<VideoFormat> formats;
    std::vector<int> levels;
    std::function<void(EncoderConfig&)> change;
    bool refused = false;
    PartitionLimits always = {};  // of layer 0
    // Initialized from the member before it, so the order of the two matters: a row that gives
    // `always` alone expects the same limits in key pictures.
    PartitionLimits keyPictures = always;
    std::vector<std::string> named = {};  // in the refusal: the cause and the way out
  };
  const std::vector<std::string> chooses = {"(InterLayerPred 1)", "with InterLayerPred 2 the layer chooses"};
  // In the chains the limit travels down through copies: with levels 30, 30, 31 layer 0 keeps 16
  // vectors, which layer 2 asks for, not the 32 of level 3. Once layer 1 may choose, nothing is
  // forced through it and layer 0 is unlimited.
  const Case cases[] = {
      {"dyadic", {half, doubled}, {30, 40}, {}},
      {"dyadic at an offset of 2",
       {half, {1296, 720}},
       {30, 40},
       [](EncoderConfig& config) { setWindow(config.getLayer(1), 2, 8, 1280, 704); }},
      {"dyadic at an offset of 4",
       {half, {1296, 720}},
       {30, 40},
       [](EncoderConfig& config) { setWindow(config.getLayer(1), 4, 0, 1280, 704); },
       true},
      {"scaled", {sd, hd}, {30, 40}, {}, true, {}, {}, chooses},
      {"scaled below level 3", {{320, 176}, {480, 272}}, {21, 22}, {}},
      {"scaled, the layer choosing",
       {sd, hd},
       {30, 40},
       [](EncoderConfig& config) { config.getLayer(1).m_eInterLayerPred = InterLayerPred::Adaptive; }},
      {"interlaced",
       {hd, hd},
       {40, 40},
       [](EncoderConfig& config) { config.getLayer(1).m_bMbAff = true; },
       true,
       {},
       {},
       {"layer 1 is interlaced (MbAff 1)", "InterLayerPred 2"}},
      {"a window for each picture, twice the base at offsets of 0 modulo 8",
       {half, hd},
       {30, 31},
       [](EncoderConfig& config) {
         // 1280x704 is twice 640x352 in both directions, and -8, 8 and 24 are multiples of 8, so a
         // negative offset counts like the others.
         moveWindow(config.getLayer(1), {{0, -8, 1280, 704}, {0, 0, 1280, 704}, {8, 24, 1280, 704}});
       }},
      {"a window for each picture, one at an offset of 4",
       {half, hd},
       {30, 31},
       [](EncoderConfig& config) {
         // One window off the grid is enough: 4 is no multiple of 8. Pictures count from 0, so the
         // message names picture 1.
         moveWindow(config.getLayer(1), {{0, 0, 1280, 704}, {0, 4, 1280, 704}, {0, 8, 1280, 704}});
       },
       true,
       {},
       {},
       {"ess.dat gives picture 1 the window 0,4,1280,704", "InterLayerPred 2"}},
      {"a window for each picture that does not move, at a ratio of 1.5",
       {sd, {960, 560}},
       {30, 31},
       [](EncoderConfig& config) {
         // 960 / 640 and 552 / 368 are both 1.5. That the windows agree does not help, and the
         // first of them is the one named.
         moveWindow(config.getLayer(1), {{0, 0, 960, 552}, {0, 0, 960, 552}});
       },
       true,
       {},
       {},
       {"ess.dat gives picture 0 the window 0,0,960,552", "InterLayerPred 2"}},
      {"a window for each picture, some of the base's size",
       {sd, hd},
       {30, 40},
       [](EncoderConfig& config) {
         // The first window is twice the base and asks for nothing. The other two have its size,
         // 640x368, at offsets that are multiples of 16, so whole macroblocks are copied and layer
         // 0 must keep limits.
         moveWindow(config.getLayer(1), {{0, 0, 1280, 736}, {320, 176, 640, 368}, {336, 160, 640, 368}});
       },
       false,
       kHalvedBy31},
      // Coding refuses a window smaller than the base when its picture comes.
      {"a window for each picture, one of which coding refuses",
       {half, hd},
       {30, 31},
       [](EncoderConfig& config) {
         // The second window also has an offset of 4, yet must not cause a refusal here, as it is
         // smaller than the 640x352 base.
         moveWindow(config.getLayer(1), {{0, 0, 1280, 704}, {0, 4, 320, 176}});
       }},
      {"same size", {hd, hd}, {40, 31}, {}, false, kCopiedBy31},
      {"same size at level 3", {sd, sd}, {30, 30}, {}, false, {.maxVectorsPerTwoMbs = 32, .skipAsQuadrants = true}},
      {"same size in a window",
       {sd, hd},
       {30, 40},
       [](EncoderConfig& config) { setWindow(config.getLayer(1), 320, 176, 640, 368); },
       false,
       kHalvedBy31},
      {"same size over slice groups",
       {hd, hd},
       {40, 40},
       [](EncoderConfig& config) { config.getLayer(0).m_cSliceGroups.m_iNumSlicGrpMns1 = 1; },
       false,
       kHalvedBy31},
      {"a chain of copies", {sd, sd, sd}, {30, 30, 31}, {}, false, kCopiedBy31},
      {"a chain of copies over a dyadic step",
       {sd, sd, {1280, 736}},
       {30, 30, 40},
       {},
       false,
       {.maxVectorsPerTwoMbs = 32, .skipAsQuadrants = true}},
      {"a chain broken by a layer that chooses",
       {sd, sd, sd},
       {30, 30, 31},
       [](EncoderConfig& config) { config.getLayer(1).m_eInterLayerPred = InterLayerPred::Adaptive; }},
      {"quality key pictures", {hd, hd}, {40, 40}, keepKeyMotion, false, {}, kCopiedBy31},
      {"quality key pictures, scaled",
       {sd, hd},
       {30, 40},
       keepKeyMotion,
       true,
       {},
       {},
       {"(MGSKeyPicMotRef 0)", "with MGSKeyPicMotRef 1 its key pictures choose"}},
      {"quality key pictures, interlaced",
       {doubled, doubled},
       {31, 31},
       [](EncoderConfig& config) {
         keepKeyMotion(config);
         // Both layers are interlaced, and the message is expected to name the lower one.
         config.getLayer(0).m_bMbAff = config.getLayer(1).m_bMbAff = true;
       },
       true,
       {},
       {},
       {"layer 0 is interlaced (MbAff 1)", "with MGSKeyPicMotRef 1"}},
  };
  for (const Case& test : cases) {
    EncoderConfig config = makeConfig(test.formats);
    // Calling an empty std::function throws, and several rows have nothing to change.
    if (test.change) test.change(config);
    // GoogleTest allows one capture of a stream at a time, so it must be fetched before the next
    // row starts another.
    testing::internal::CaptureStderr();
    const ResultCode checked = checkInheritedPartitions(config, test.levels);
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(checked, test.refused ? ResultCode::InvalidValue : ResultCode::Ok) << test.name;
    EXPECT_EQ(message.find("two macroblocks may hold no more than") != std::string::npos, test.refused) << test.name;
    for (const std::string& text : test.named)
      EXPECT_NE(message.find(text), std::string::npos) << test.name << ": " << text;
    // No window that the check refuses is taken under another UseESS.
    EXPECT_EQ(message.find("UseESS"), std::string::npos) << test.name;
    // Only a layer that has another value is pointed to InterLayerPred 2.
    const bool adaptive = config.getLayer(1).m_eInterLayerPred == InterLayerPred::Adaptive;
    // Read after `change` ran. Rows with quality key pictures are Adaptive already, so their way
    // out is MGSKeyPicMotRef 1.
    if (adaptive) {
      EXPECT_EQ(message.find("InterLayerPred 2"), std::string::npos) << test.name;
    }
    // Refused rows get here too, and expect the default limits: no limit would have helped them.
    const InheritedPartitions needs = InheritedPartitions::derive(config, test.levels, 0);
    EXPECT_EQ(needs.always, test.always) << test.name;
    EXPECT_EQ(needs.keyPictures, test.keyPictures) << test.name;
  }
}

}  // namespace
}  // namespace quarvel
