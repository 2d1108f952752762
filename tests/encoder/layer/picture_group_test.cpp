/*
 * Plans groups of pictures without coding them and compares coding order, reference lists, header
 * fields and QPs with worked values. The first nextGroup() call builds settings, group and header
 * builder; later calls only advance the group, so changes meant for the plan must come before the
 * first. planGroup() walks the coding order, selects references and fills the headers that
 * getHeader() then reads. State carries over, so a second planGroup() call still refers to the
 * first group's key pictures.
 */
#include "encoder/layer/picture_group.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <sstream>
#include <string>

#include "encoder/layer/qp_cascade.h"
#include "encoder/layer/slice_header_builder.h"

namespace quarvel {
namespace {

// One small layer with groups of eight pictures, planned without coding anything.
class PictureGroupTest : public testing::Test {
 protected:
  PictureGroupTest() {
    getLayer().m_cFormat = {192, 32};
    getLayer().m_iGopStages = 3;
    getLayer().m_iFrameDelay = 64;
  }

  LayerConfig& getLayer() { return m_cConfig.getLayer(0); }

  // Starts the next group; the first call fixes the configuration.
  PictureGroup& nextGroup(int frames) {
    // The first group takes nine frames for positions 0 to 8. Later ones take at most eight,
    // because position 0 is then the key picture that advance() carried over.
    if (m_cGroup) {
      m_cGroup->advance();
    } else {
      m_cSettings.emplace(m_cConfig, 0);
      m_cGroup.emplace(*m_cSettings);
      m_cBuilder.emplace(*m_cSettings, *m_cGroup, makeParameterSets());
    }
    const Picture frame(getLayer().m_cFormat);
    for (int i = 0; i < frames; ++i) m_cGroup->addFrame(frame.getPlanes());
    return *m_cGroup;
  }

  // In coding order: each position with the positions of its two lists, as in "6:4,0/8".
  std::string planGroup(int frames) {
    PictureGroup& group = nextGroup(frames);
    std::ostringstream plan;
    // Headers are filled in coding order, because frame_num and the marking commands depend on the
    // pictures coded before.
    for (const int position : group.getCodingOrder()) {
      const ReferenceSelection lists = selectReferences(*m_cSettings, group, position, PicStructure::Frame);
      EXPECT_EQ(m_cBuilder->initSliceHeader(group[position].headers[0], position, PicStructure::Frame, lists),
                ResultCode::Ok);
      plan << ' ' << position;
      for (int list = 0; list < 2; ++list) {
        char separator = list == 0 ? ':' : '/';
        for (const Reference& reference : lists[list]) {
          // exchange() hands out ':' or '/' once and ',' from then on. An empty list prints
          // nothing, so "8:0" has no list 1.
          plan << std::exchange(separator, ',') << reference.position;
        }
      }
    }
    return plan.str().substr(1);
  }

  const SliceHeader& getHeader(int position) const { return (*m_cGroup)[position].headers[0]; }

  EncoderConfig m_cConfig;
  std::optional<LayerSettings> m_cSettings;

 private:
  LayerParameterSets makeParameterSets() {
    auto sps = std::make_shared<SeqParameterSet>();
    sps->log2_max_frame_num = 9;
    sps->log2_max_pic_order_cnt_lsb = 7;
    sps->pic_width_in_mbs = getLayer().m_cFormat.widthInMbs();
    sps->frame_height_in_mbs = getLayer().m_cFormat.heightInMbs();
    LayerParameterSets sets;
    sets.sps = sps;
    sets.keyPps = sets.nonKeyPps = std::make_shared<PicParameterSet>();
    return sets;
  }

  std::optional<PictureGroup> m_cGroup;
  std::optional<SliceHeaderBuilder> m_cBuilder;
};

TEST_F(PictureGroupTest, CodesLevelByLevelAndEndsWithoutKeyPicture) {
  m_cConfig.m_iNumberReferenceFrames = 2;
  EXPECT_EQ(planGroup(9), "0 8:0 4:0/8 2:0/4,8 6:4,0/8 1:0/2,4 3:2,0/4,6 5:4,2/6,8 7:6,4/8");
  EXPECT_EQ(planGroup(5), "4:0 2:0/4 1:0/2,4 3:2,0/4 5:4,2");
}

TEST_F(PictureGroupTest, DelayLimitsList1) {
  getLayer().m_iFrameDelay = 1;
  // With a delay of one frame, 4 may not wait for 8, four frames ahead, while 1 may still use 2.
  EXPECT_EQ(planGroup(9), "0 8:0 4:0 2:0 6:4 1:0/2 3:2/4 5:4/6 7:6/8");
}

TEST_F(PictureGroupTest, KeyPictureFreesAllButThePreviousKeyPicture) {
  const auto freedDistances = [&] {
    std::vector<int> distances;
    for (const MarkingCommand& command : getHeader(8).marking.commands) distances.push_back(command.value + 1);
    return distances;
  };
  planGroup(9);
  EXPECT_EQ(freedDistances(), std::vector<int>{});
  planGroup(8);
  EXPECT_EQ(getHeader(8).frame_num, 5);
  // The first group numbers 0, 8, 4, 2, 6 as frame_num 0 to 4, so this key picture is 5. Distances
  // 3, 2, 1 free 4, 2, 6, and distance 5 frees the very first picture; distance 4, the previous
  // key picture, stays.
  EXPECT_EQ(freedDistances(), (std::vector{3, 2, 1, 5}));
  EXPECT_EQ(getHeader(8).tl0_pic_idx, 2);
  EXPECT_EQ(getHeader(4).tl0_pic_idx, 1);
}

TEST_F(PictureGroupTest, IdrPictureRestartsTheNumbersAndBarsThePast) {
  getLayer().m_iIDRPeriod = 8;
  // Pictures coded after the IDR picture may not refer past it, so 4 finds no earlier picture and
  // takes 8 in both lists.
  EXPECT_EQ(planGroup(9), "0 8 4:8/8 2:4/8 6:4/8 1:2/4 3:2/4 5:4/6 7:6/8");
  EXPECT_EQ(getHeader(8).nal_unit_type, NalUnitType::IdrSlice);
  EXPECT_EQ(getHeader(8).frame_num, 0);
  EXPECT_NE(getHeader(8).idr_pic_id, getHeader(0).idr_pic_id);
  EXPECT_EQ(getHeader(8).getPoc(), 0);
  EXPECT_EQ(getHeader(4).getPoc(), -4);
}

TEST_F(PictureGroupTest, QpFollowsTheWeightOfThePicture) {
  PictureGroup& group = nextGroup(9);
  computeScaleFactors(*m_cSettings, group);
  const double expected[] = {1.606239, 0.791517, 0.942476, 0.791517, 1.105280};
  for (int position = 0; position <= 8; ++position) {
    EXPECT_NEAR(group[position].scaleFactor, expected[std::min(position, 8 - position)], 2e-6) << position;
  }

  getLayer().m_dQP = 32;
  // Both results fit 32 - 6 * log2(scaleFactor): 1.606239 gives 27.9, and 0.791517 gives 34.0.
  EXPECT_EQ(getResidualQuantization(getLayer(), group[8]).qp, 28);
  EXPECT_EQ(getResidualQuantization(getLayer(), group[1]).qp, 34);

  getLayer().m_bExplicitQPCascading = true;
  getLayer().m_adDQP4TLevel[3] = 21.4;
  const Quantization beyondRange = getResidualQuantization(getLayer(), group[1]);
  EXPECT_EQ(beyondRange.qp, 51);
  // The QP stops at 51, but lambda follows 52: 52 / 3 - 4 is (52 - 12) / 3.
  EXPECT_DOUBLE_EQ(beyondRange.lambda, 0.85 * std::exp2(52.0 / 3 - 4));
}

}  // namespace
}  // namespace quarvel
