/*
 * Checks what the encoder announces about its stream, from configurations that makeConfig builds
 * and each test then alters. The first tests build parameter sets and look at profile, level,
 * flags and ids per layer; one test does the same for the separate AVC configuration. Another
 * checks the dependencies and rates in the scalability SEI message. The last ones write small
 * temporary files and let a layer build its tone mapping tables from them, so those files must
 * outlive the buildToneMaps call.
 */
#include <gtest/gtest.h>

#include <functional>

#include "encoder/avc/avc_sequence.h"
#include "encoder/headers/encoder_parameter_sets.h"
#include "encoder/headers/encoder_sei.h"
#include "tests/support/temporary_file.h"

namespace quarvel {
namespace {

// As the check leaves it: groups of eight, and each layer over the one before.
EncoderConfig makeConfig(int layers) {
  EncoderConfig config;
  config.m_iNumLayers = layers;
  // Kept in step with m_iGopStages below: 2 to the power of 3 is a group of eight.
  config.m_iLog2GopSize = 3;
  for (int i = 0; i < layers; ++i) {
    LayerConfig& layer = config.getLayer(i);
    layer.m_iLayerIndex = i;
    layer.m_iGopStages = 3;
    layer.m_iBaseLayerId = i - 1;
    // True for layers that have another above them, so a single layer is left unconstrained.
    layer.m_bConstrainedIntraPred = i + 1 < layers;
  }
  return config;
}

TEST(EncoderParameterSets, OnlyKeyPicturesOfATopLayerAreUnconstrained) {
  EncoderConfig config = makeConfig(2);
  config.m_iRCDOBlockSizes = 1;
  EncoderParameterSets sets;
  ASSERT_EQ(sets.buildParameterSets(config), ResultCode::Ok);
  const LayerParameterSets& base = sets.getLayer(0);
  const LayerParameterSets& top = sets.getLayer(1);
  EXPECT_EQ(base.keyPps, base.nonKeyPps);
  // A slice names its picture parameter set by id, so two sets that differ in constrained intra
  // prediction need two ids.
  EXPECT_EQ(std::pair(top.nonKeyPps->pic_parameter_set_id, top.keyPps->pic_parameter_set_id), std::pair(1, 2));
  EXPECT_TRUE(top.nonKeyPps->constrained_intra_pred_flag && !top.keyPps->constrained_intra_pred_flag);
  // The block size option is set for the whole configuration, but shows up in the top layer and
  // not in the base.
  EXPECT_TRUE(top.sps->rdco_block_sizes && !base.sps->rdco_block_sizes);
  EXPECT_EQ(top.sps->log2_max_pic_order_cnt_lsb, 7);
}

TEST(EncoderParameterSets, ALoneRefinedLayerGetsScalableSetsOfItsOwnDepth) {
  EncoderConfig config = makeConfig(1);
  config.getLayer(0).m_dNumFGSLayers = 1;
  // A depth other than 8 shows whether the refinement's own sequence set takes it over from the
  // layer.
  config.getLayer(0).m_cFormat.bitDepthLuma = 10;
  EncoderParameterSets sets;
  ASSERT_EQ(sets.buildParameterSets(config), ResultCode::Ok);
  const LayerParameterSets& refinement = sets.getRefinementSets(0);
  EXPECT_EQ(refinement.sps->profile_idc, Profile::Scalable);
  EXPECT_EQ(refinement.sps->bit_depth_luma, 10);
  EXPECT_EQ(refinement.keyPps->seq_parameter_set_id, 1);
}

// H.264 clause A.2: Main and High have neither slice groups nor redundant slices; Baseline and Extended have neither
// CABAC nor the 8x8 transform; Baseline has no B slices, weights or interlace. constraint_set0/1/2_flag claim Baseline,
// Main and Extended.
TEST(EncoderParameterSets, TheLowestLayerClaimsOnlyTheProfileOfItsTools) {
  struct Case {
    std::string tools;
    // Takes the configuration as well as layer 0, because weighted prediction is set for all
    // layers at once.
    std::function<void(EncoderConfig&, LayerConfig&)> use;
    Profile profile;
    std::array<bool, 4> flags;
  };
  // CABAC is on unless a row turns it off, and it would rule out Baseline and Extended, so rows
  // that expect either call this first.
  const auto cavlc = [](LayerConfig& layer) { layer.m_bCabac = false; };
  const auto groups = [](LayerConfig& layer) { layer.m_cSliceGroups.m_iNumSlicGrpMns1 = 1; };
  const Case cases[] = {
      {"CABAC and B slices", [](EncoderConfig&, LayerConfig&) {}, Profile::High, {0, 1, 0, 0}},
      {"8x8 transform", [](EncoderConfig&, LayerConfig& layer) { layer.m_iFRExt = 1; }, Profile::High, {0, 0, 0, 0}},
      {"10 bits", [](EncoderConfig&, LayerConfig& layer) { layer.m_cFormat.bitDepthLuma = 10; }, Profile::High, {}},
      {"slice groups, P slices",
       [&](EncoderConfig&, LayerConfig& layer) {
         cavlc(layer), groups(layer);
         // Without temporal stages there are no B slices, which leaves Baseline possible. The next
         // row keeps the three stages and so moves to Extended.
         layer.m_iGopStages = 0;
       },
       Profile::Baseline,
       {1, 0, 0, 0}},
      {"slice groups, B slices",
       [&](EncoderConfig&, LayerConfig& layer) { cavlc(layer), groups(layer); },
       Profile::Extended,
       {0, 0, 1, 0}},
      {"redundant slices, weights",
       [&](EncoderConfig& config, LayerConfig& layer) {
         cavlc(layer);
         layer.m_bUseRedundantSlc = true;
         layer.m_iGopStages = 0;
         // Redundant slices rule out Main and High, and weights rule out Baseline, which leaves
         // Extended.
         config.m_bWeightedPrediction = true;
       },
       Profile::Extended,
       {0, 0, 1, 0}},
      {"redundant slices, fields",
       [&](EncoderConfig&, LayerConfig& layer) {
         cavlc(layer);
         layer.m_bUseRedundantSlc = true;
         layer.m_iGopStages = 0;
         // Field coding plays the part that weights have in the row before: it excludes Baseline.
         layer.m_ePaff = PaffMode::Fields;
       },
       Profile::Extended,
       {0, 0, 1, 0}},
      // No profile: the set says High, as it did, but claims nothing more.
      {"slice groups, CABAC", [&](EncoderConfig&, LayerConfig& layer) { groups(layer); }, Profile::High, {}},
      {"slice groups, 8x8 transform",
       [&](EncoderConfig&, LayerConfig& layer) {
         cavlc(layer), groups(layer);
         // Slice groups exclude Main and High, the 8x8 transform excludes Baseline and Extended,
         // so no flag may be set.
         layer.m_iFRExt = 1;
       },
       Profile::High,
       {}},
  };
  for (const Case& test : cases) {
    // The second layer shows that the tools of the lowest one do not change the profile above it.
    EncoderConfig config = makeConfig(2);
    test.use(config, config.getLayer(0));
    EncoderParameterSets sets;
    ASSERT_EQ(sets.buildParameterSets(config), ResultCode::Ok) << test.tools;
    const SeqParameterSet& sps = *sets.getLayer(0).sps;
    EXPECT_EQ(sps.profile_idc, test.profile) << test.tools;
    EXPECT_EQ(sps.constrained_set_flag, test.flags) << test.tools;
    EXPECT_EQ(sets.getLayer(1).sps->profile_idc, Profile::Scalable) << test.tools;
  }
}

TEST(EncoderParameterSets, TheCheckSaysWhereNoProfileFits) {
  EncoderConfig config = makeConfig(1);
  // CABAC is still on, so slice groups leave no profile. That is worth a note on standard output
  // but no error, whereas a missing level below is an error on standard error.
  config.getLayer(0).m_cSliceGroups.m_iNumSlicGrpMns1 = 1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(EncoderParameterSets::check(config), ResultCode::Ok);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("no H.264 profile"), std::string::npos);

  // A million frames per second exceeds every level's macroblock rate.
  config.m_dFrameRate = config.getLayer(0).m_dFrameRateOut = 1e6;
  testing::internal::CaptureStderr();
  EXPECT_EQ(EncoderParameterSets::check(config), ResultCode::InvalidValue);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("no level"), std::string::npos);
}

// An odd number of macroblock rows cannot be signalled interlaced, so the layer takes the level of progressive frames.
TEST(EncoderParameterSets, AnMbAffLayerOfOddHeightIsCodedAndLevelledAsFrames) {
  struct Case {
    VideoFormat format;
    bool frameMbsOnly;
    int levelIdc;
  };
  // 144 rows of samples are 9 macroblock rows, an odd number, and 160 are 10. H.264 allows
  // interlaced coding from level 2.1 on, so the second case cannot take a lower level, small as
  // its picture is.
  const Case cases[] = {{{176, 144}, true, 11}, {{176, 160}, false, 21}};
  for (const Case& test : cases) {
    EncoderConfig config = makeConfig(1);
    LayerConfig& layer = config.getLayer(0);
    layer.m_cFormat = test.format;
    layer.m_bMbAff = true;
    EncoderParameterSets sets;
    ASSERT_EQ(sets.buildParameterSets(config), ResultCode::Ok);
    const SeqParameterSet& sps = *sets.getLayer(0).sps;
    EXPECT_EQ(sps.frame_mbs_only_flag, test.frameMbsOnly) << test.format.height;
    EXPECT_EQ(sps.level_idc, test.levelIdc) << test.format.height;
  }
}

TEST(AvcSequence, TheSetClaimsMainWithoutThe8x8Transform) {
  EncoderConfig config;
  config.getLayer(0).m_cFormat = {176, 144};
  for (const int frext : {0, 1, 2}) {
    config.m_cAvc.m_iFRExt = frext;
    const SeqParameterSet sps = createSps(config);
    EXPECT_EQ(sps.profile_idc, Profile::High);
    // The parentheses keep the preprocessor from splitting the macro argument at the commas in the
    // braces.
    EXPECT_EQ(sps.constrained_set_flag, (std::array<bool, 4>{0, frext == 0, 0, 0})) << "FRExt " << frext;
  }
}

TEST(EncoderSei, EntriesDependOnLowerQualityLevelAndLayer) {
  EncoderConfig config = makeConfig(2);
  config.getLayer(0).m_iGopStages = 1;
  config.getLayer(0).m_dNumFGSLayers = 1;
  const ScalableSEI sei = makeScalableSei(config, [](const ScalableLayer&) { return ScalableLayerRates{1e6, 7.5}; });
  std::vector<std::vector<int>> deltas;
  for (const ScalableLayerInfo& layer : sei.layers)
    deltas.push_back(layer.dependencies.directly_dependent_layer_id_delta);
  // Layer 0 has two temporal levels of two qualities each, entries 0 to 3, and layer 1 has four
  // temporal levels, entries 4 to 7. Entry 4 refers back 3, to the refined quality of the lowest
  // temporal level, entry 1. Entry 5 refers to 4, its own layer one temporal level down, and to 3,
  // the refined layer below. Entries 6 and 7 have no counterpart in layer 0, so they refer to the
  // entry before them alone.
  EXPECT_EQ(deltas, (std::vector<std::vector<int>>{{}, {1}, {2}, {1, 2}, {3}, {1, 2}, {1}, {1}}));
  // The rate does not fit the 16-bit field and is capped at its maximum. The frame rate is in
  // units of 1/256: 7.5 * 256 = 1920.
  EXPECT_EQ(sei.layers[0].bitrate->avg_bitrate, 65535);
  EXPECT_EQ(sei.layers[0].frameRate.avg_frm_rate, 1920);
}

TEST(ToneMapFiles, VideosArePairedByPositionAndFrame) {
  // One 2x2 picture in 4:2:0: four luma samples, then one of each chroma plane.
  const TemporaryFile baseVideo({1, 3, 3, 1, 7, 7});
  ByteBuffer deepVideo;
  for (int sample : {10, 10, 30, 30, 10, 10, 30, 30, 31, 31, 10, 10, 31, 31, 10, 10, 9, 9, 9, 9, 9, 9, 9, 9}) {
    // Low byte first, and the high byte adds 256, so 10 stands for 266 and 9 for 265.
    appendBytes(deepVideo, ByteBuffer{static_cast<uint8_t>(sample), 1});
  }
  const TemporaryFile video(deepVideo);
  const LayerConfig base{.m_cFormat = {2, 2}, .m_cInputFile = baseVideo.getName()};
  LayerConfig layer{.m_cFormat = {4, 4, 10, 10}, .m_cInputFile = video.getName(), .m_iBaseLayerId = 0};
  ASSERT_EQ(layer.buildToneMaps(base), ResultCode::Ok);
  const ToneMapSet maps = layer.getToneMaps();
  // Base value 1 lies under the two corners of 266. Value 3 lies under four samples of 286 and
  // four of 287, whose mean of 286.5 rounds up to 287. Values 2 and 4 do not occur and repeat the
  // entry before them.
  EXPECT_TRUE(std::ranges::equal(std::span(maps.luma.table).first(5), std::array{0, 266, 266, 287, 287}));
  EXPECT_EQ(maps.chroma.table[7], 265);
}

TEST(ToneMapFiles, TablesAndSegmentsComeFromTheirFiles) {
  const std::string segmentText = "7 512 7 256 end 1 1";
  const TemporaryFile segments({segmentText.begin(), segmentText.end()});
  const TemporaryFile table(ByteBuffer(512, 2)), shortTable(ByteBuffer(511, 2));
  LayerConfig layer{.m_iBaseLayerId = 0,
                    .m_cLumaToneMap = {ToneMapSource::SegmentFile, segments.getName()},
                    .m_cChromaToneMap = {ToneMapSource::LookupFile, table.getName()}};
  ASSERT_EQ(layer.buildToneMaps({}), ResultCode::Ok);
  // A length of 7 means 2 to the power of 7, or 128 entries. The first segment rises to 512 at
  // entry 128, and the second by 256 over the next 128, or 2 per entry: 512 + 2 = 514.
  EXPECT_EQ(layer.getToneMaps().luma.table[129], 514);
  // A lookup file holds 256 entries of two bytes, both 2 here. With 511 bytes the last entry is
  // incomplete, and the call below fails.
  EXPECT_EQ(layer.getToneMaps().chroma.table[255], 0x0202);

  layer.m_cChromaToneMap.m_cFile = shortTable.getName();
  EXPECT_EQ(layer.buildToneMaps({}), ResultCode::Failure);
}

// A rise of the file is 16 bits with a sign, and one that falls cannot be coded.
TEST(ToneMapFiles, RefusesAFallingSegment) {
  // 32767 is the largest rise that stays positive in 16 bits. 32768 reads as -32768 and 65436 as
  // -100.
  const std::pair<std::string, ResultCode> cases[] = {{"7 600 7 32767", ResultCode::Ok},
                                                      {"7 600 7 32768", ResultCode::InvalidValue},
                                                      {"7 600 7 65436", ResultCode::InvalidValue},
                                                      {"7 -1", ResultCode::InvalidValue}};
  for (const auto& [text, result] : cases) {
    const TemporaryFile segments({text.begin(), text.end()});
    LayerConfig layer{.m_iBaseLayerId = 0,
                      .m_cLumaToneMap = {ToneMapSource::SegmentFile, segments.getName()},
                      .m_cChromaToneMap = {ToneMapSource::SameAsLuma}};
    EXPECT_EQ(layer.buildToneMaps({}), result) << text;
  }
}

}  // namespace
}  // namespace quarvel
