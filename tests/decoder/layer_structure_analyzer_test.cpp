/*
 * Writes NAL units with the encoder's writer and checks what the analyzer reports for each. One
 * analyzer lives through a whole test and gathers parameter sets and messages, so later
 * expectations depend on the units sent before them.
 */
#include "decoder/layer_structure_analyzer.h"

#include <gtest/gtest.h>

#include "encoder/bitstream/nal_unit_writer.h"

namespace quarvel {
namespace {

class LayerStructureAnalyzerTest : public testing::Test {
 protected:
  // Describes the unit whose writing gave that result.
  UnitDescription describe(ResultCode written) {
    // The write has already happened when this runs, as it is the argument; closing the unit here
    // hands its bytes to the analyzer.
    EXPECT_EQ(written, ResultCode::Ok);
    UnitDescription description;
    EXPECT_EQ(m_cAnalyzer.analyse(m_cWriter.closeNalUnit(), description), ResultCode::Ok);
    return description;
  }

  NalUnitWriter m_cWriter;
  LayerStructureAnalyzer m_cAnalyzer;
};

TEST_F(LayerStructureAnalyzerTest, DescribesSlicesFromWhatCameBefore) {
  const ScalableSEI structure{.layers = {{}, {.temporal_level = 2}, {.temporal_level = 3, .dependency_level = 1}}};
  EXPECT_TRUE(describe(m_cWriter.writeSei(structure)).structureMessage == SEIMessage(structure));
  ParameterSetStore store;
  SliceHeader header(store.storeSps({.seq_parameter_set_id = 3, .pic_width_in_mbs = 4, .frame_height_in_mbs = 4}),
                     store.storePps({.pic_parameter_set_id = 7, .seq_parameter_set_id = 3}));
  EXPECT_EQ(describe(m_cWriter.writeSps(header.getSps())).spsId, 3);
  EXPECT_TRUE(describe(m_cWriter.writePps(header.getPps())).isParameterSet);
  describe(m_cWriter.writeSei(NonRequiredSEI{{{1, {{0, 1, 0}}}}}));

  EXPECT_EQ(m_cAnalyzer.getLayers().size(), 3U);
  // Only the picture parameter set with id 7 was sent, so id 0 must find nothing.
  EXPECT_TRUE(m_cAnalyzer.getSliceGroups(7) && !m_cAnalyzer.getSliceGroups(0));
  EXPECT_FALSE(m_cAnalyzer.hasSeenAvcSlice());

  SliceHeader avcHeader = header;
  avcHeader.nal_unit_type = NalUnitType::Slice;
  const UnitDescription avc = describe(m_cWriter.writeSliceHeader(avcHeader));
  // The test sets no temporal level on this header; 3 is the level of the last layer in the
  // structure message.
  EXPECT_EQ(avc.header.temporal_level, 3);
  // A slice names only its picture parameter set, 7, which in turn leads to sequence parameter set
  // 3.
  EXPECT_EQ(std::pair(avc.spsId, avc.ppsId), std::pair(3, 7));

  header.nal_unit_type = NalUnitType::ScalableSlice;
  header.slice_type = SliceType::Refinement;
  header.quality_level = 2;
  header.tl0_pic_idx_present_flag = true;
  header.first_mb_in_slice = header.num_mbs_in_slice = 5;
  const UnitDescription refinement = describe(m_cWriter.writeSliceHeader(header));
  EXPECT_TRUE(refinement.isRefinement);
  EXPECT_EQ(refinement.firstMbInSlice, 5);

  // The message outlasts the first AVC slice and the refinement, but not the next AVC slice.
  EXPECT_TRUE(m_cAnalyzer.getNonRequiredSei());
  describe(m_cWriter.writeSliceHeader(avcHeader));
  EXPECT_FALSE(m_cAnalyzer.getNonRequiredSei());
}

TEST_F(LayerStructureAnalyzerTest, KeepsWhatMessagesSayAboutLayers) {
  EXPECT_TRUE(describe(m_cWriter.writeSei(SubPictureScalableSEI{4})).hasLayerSei);
  describe(m_cWriter.writeSei(MotionConstrainedSEI{{2}}));
  // The motion constrained message names no layer, so its slice group 2 goes to layer 4 of the
  // message before it.
  EXPECT_EQ(m_cAnalyzer.getSliceGroupOfSubPictureLayer(4), 2);

  const UnitDescription quality = describe(m_cWriter.writeSei(QualityLevelSEI{5, {{1, 300}}}));
  EXPECT_EQ(quality.header.dependency_id, 5);
  EXPECT_EQ(quality.qualityLevels.size(), 1U);
}

}  // namespace
}  // namespace quarvel
