/*
 * Tests intra prediction, subsample interpolation, weighting, motion compensation and the
 * derivation of vectors against values worked out by hand. References are painted as ramps or hold
 * a single impulse, so each expected number can be traced to a position and a filter weight. The
 * Compensation fixture joins a Scene to a painted reference: a test adjusts the header, calls
 * start(), then predict(), which sets the vector of macroblock 0 and fills dst. The interpolator
 * and the weighting are called directly, without macroblock records.
 */
#include <gtest/gtest.h>

#include <random>

#include "common/picture/mb_sample_buffer.h"
#include "common/recon/motion_deriver.h"
#include "tests/common/recon/scene.h"

namespace quarvel {
namespace {

TEST(IntraPredictor, DoesWithoutMissingNeighbours) {
  Picture picture({32, 32, 10, 10});
  // Row 7 lies just above the chroma macroblock at (8, 8), so the extra 100 sets its upper
  // neighbours apart from the left ones: they average 176 and 56.
  paint(picture, [](int, int x, int y) { return 8 * x + 100 * (y == 7); });
  const Planes mb = picture.getMb({PicStructure::Frame, 1, 1});
  IntraPredictor predictor;
  predictor.setBitDepths(10, 10);

  predictor.setAvailability(0x80 | kNoLeft << 4 | kNoAboveRight);
  // Mode 1 copies the left column, part of which has been marked as missing.
  EXPECT_EQ(predictor.predict16x16(mb[kLuma], 1), ResultCode::Unavailable);
  ASSERT_EQ(predictor.predict4x4(mb[kLuma].offset(12, 0), 3, 3), ResultCode::Ok);
  // The row above ends in 224, 232, 240, 248, and 248 is repeated for the missing samples above
  // right: (240 + 2 * 248 + 248 + 2) >> 2 = 246.
  EXPECT_EQ(rowOf(mb[kLuma].offset(12, 0), 4), (Samples{232, 240, 246, 248}));
  ASSERT_EQ(predictor.predictChroma(mb, 0), ResultCode::Ok);
  EXPECT_EQ(mb[kCb].at(0, 0), (176 + 56) / 2);
  // The upper block still averages both sides, but this lower one has lost its left neighbours and
  // falls back on those above.
  EXPECT_EQ(mb[kCb].at(0, 4), 176);

  predictor.setAvailability(0xDF);
  EXPECT_EQ(predictor.predict8x8(mb[kLuma], 4, 0), ResultCode::Unavailable);
  // Modes end at 8, so 9 is reported as invalid instead of unavailable.
  EXPECT_EQ(predictor.predict8x8(mb[kLuma], 9, 0), ResultCode::InvalidValue);
  ASSERT_EQ(predictor.predict8x8(mb[kLuma], 2, 0), ResultCode::Ok);
  // With no neighbours DC is half the range, 1 << 9 at 10 bits.
  EXPECT_EQ(mb[kLuma].at(7, 7), 512);
}

TEST(SubpelInterpolator, AnswersAnImpulse) {
  constexpr InterpolationOptions kSigned{Clipping::Off};
  struct Case {
    const char* name;
    LumaFilter filter;
    InterpolationOptions options;
    MotionVector mv;
    int impulse;
    Samples expected;  // the impulse lies under the third
  };
  // A half sample next to the impulse weighs it by 20/32, so 100 gives 62.5 and then 63; further
  // out the weight -5/32 is clipped to 0 unless clipping is off. Signed half samples round by
  // magnitude, -62.5 to -63, but the quarter-sample average rounds halves up, -31.5 to -31. The
  // smoothed case takes 3/4 of 160, which is 120, and spreads it over the row as 30, 60, 30.
  const Case kCases[] = {
      {"standard", LumaFilter::Standard, {}, {2, 0}, 100, {0, 63, 63, 0}},
      {"signed half", LumaFilter::Standard, kSigned, {2, 0}, -100, {16, -63, -63, 16}},
      {"signed quarter", LumaFilter::Standard, kSigned, {1, 0}, -100, {8, -31, -81, 8}},
      {"four-tap", LumaFilter::FourTap, {}, {1, 2}, 128, {0, 18, 63, 0}},
      {"RCDO half", LumaFilter::Rcdo, {}, {2, 0}, 100, {0, 62, 62, 0}},
      {"RCDO vertical", LumaFilter::Rcdo, {}, {0, 2}, 100, {0, 0, 62, 0}},
      {"RCDO centre", LumaFilter::Rcdo, {}, {2, 2}, 101, {0, 50, 0, 0}},
      {"bilinear", LumaFilter::Standard, {Clipping::Off, RefinementFilter::Bilinear}, {1, 0}, -10, {0, -3, -8, 0}},
      {"low-pass", LumaFilter::Standard, {Clipping::Off, RefinementFilter::LowPass}, {1, 0}, 16, {-1, 5, 14, -2}},
      {"four-tap wins", LumaFilter::FourTap, {Clipping::Off, RefinementFilter::Bilinear}, {1, 0}, 16, {-1, 4, 14, -1}},
      {"smoothed", LumaFilter::Standard, {.smoothed = true}, {0, 1}, 160, {0, 30, 60, 30}},
  };
  for (const Case& c : kCases) {
    Picture reference(Scene::kFormat);
    // The block starts at (8, 8), so x = 10 is its third column and the impulse is in its first
    // row.
    reference[kLuma].at(10, 8) = static_cast<Sample>(c.impulse);
    SubpelInterpolator interpolator;
    interpolator.initFilters(c.filter, false, 8, 8);
    MbSampleBuffer dst;
    interpolator.predictLumaBlock(dst[kLuma], reference[kLuma].offset(8, 8), c.mv, {4, 4}, c.options);
    EXPECT_EQ(rowOf(dst[kLuma], 4), c.expected) << c.name;
  }
}

TEST(SubpelInterpolator, GivesTheSameSamplesFromHalfSamplePlanes) {
  Picture full(Scene::kFormat), horizontal(Scene::kFormat), vertical(Scene::kFormat), centre(Scene::kFormat);
  // The default seed is fixed, so each run sees the same samples.
  std::minstd_rand random;
  paint(full, [&](int, int, int) { return random() % 256; });
  const HalfSamplePlanes planes{{full[kLuma], horizontal[kLuma], vertical[kLuma], centre[kLuma]}};
  // Both sets refer to the same four pictures: interpolatePicture fills them through the first,
  // and prediction reads them through this one.
  const ConstHalfSamplePlanes readOnly{{full[kLuma], horizontal[kLuma], vertical[kLuma], centre[kLuma]}};
  for (const LumaFilter filter : {LumaFilter::Standard, LumaFilter::FourTap, LumaFilter::Rcdo}) {
    SubpelInterpolator interpolator;
    interpolator.initFilters(filter, false, 8, 8);
    // A margin of four samples leaves room for the filter taps, and the 24x24 area still covers
    // each block read below.
    interpolator.interpolatePicture(planes.offset(4, 4), {24, 24});
    for (int fraction = 0; fraction < 16; ++fraction) {
      // Subtracting 4 moves x back by one whole sample, so negative vectors are tested along with
      // all sixteen fractions.
      const MotionVector mv{fraction % 4 - 4, fraction / 4};
      MbSampleBuffer direct, scratch;
      interpolator.predictLumaBlock(direct[kLuma], full[kLuma].offset(10, 10), mv, {16, 16});
      const ConstBlock found = interpolator.predictFromPlanes(scratch[kLuma], readOnly.offset(10, 10), mv, {16, 16});
      // The samples are read through the returned block, not through scratch.
      EXPECT_EQ(rowOf(found.offset(0, 15), 16), rowOf(direct[kLuma].offset(0, 15), 16)) << fraction;
    }
  }
}

TEST(WeightedPredictor, WeightsAndFindsTheTargetThatUndoesIt) {
  Scene scene;
  scene.sps->bit_depth_luma = 10;
  scene.pps->weighted_pred_flag = true;
  WeightedPredictor predictor;
  predictor.initSlice(scene.header);
  const PlaneWeight twice{64, 3, true};
  std::array<Sample, 4> samples{100, 600, 0, 0}, target{};
  predictor.weightSingle({samples.data(), 2}, kLuma, {2, 2}, twice);
  // Weight 64 doubles and 3 is added: 100 becomes 203, and 600 would be 1203 but stops at 1023.
  EXPECT_EQ(samples, (std::array<Sample, 4>{203, 1023, 3, 3}));
  EXPECT_EQ(predictor.getWeightedTarget({target.data(), 2}, {samples.data(), 2}, kLuma, {2, 2}, twice), 2.0);
  // Since 1023 was clipped, its target is near (1023 - 3) / 2 = 510 and not the 600 it came from.
  EXPECT_EQ(target, (std::array<Sample, 4>{99, 509, 0, 0}));
  predictor.getWeightedTarget({target.data(), 2}, {samples.data(), 2}, kLuma, {2, 2}, {0, 0, true});
  // Weight 0 cannot be undone, so the target is the middle of the 10-bit range.
  EXPECT_EQ(target[0], 512);

  // The second weight is the argument shifted right by two. 515 gives 128, the largest one
  // allowed, and leaves 64 - 128 for the first; 516 gives 129 and falls back to equal weights of
  // 32.
  EXPECT_EQ(implicitWeights(515)[0][kCr].weight, -64);
  EXPECT_EQ(implicitWeights(516)[0][kCr].weight, 32);
}

struct Compensation : testing::Test, Scene {
  Compensation() {
    paint(reference, [](int, int x, int y) { return 4 * x + 4 * y; });
    // The list holds a pointer to the reference, which lives in the same fixture.
    EXPECT_EQ(lists.get(PicStructure::Frame, 0).append(&reference), ResultCode::Ok);
  }
  ResultCode predict(MotionVector mv, const CompensationOptions& options = {}) {
    // Only the vectors change here; the reference indices stay as start() or the test left them.
    mb(0).m_acMotion[0].setAll(mv);
    return tools.getMotionCompensator().predictMb(slice->getNeighbourhood(0), dst, options);
  }

  Picture reference{kFormat};
  MbSampleBuffer dst;
};

TEST_F(Compensation, RepeatsTheEdgesOfTheReference) {
  start();
  // The vector points two samples left and far below the picture, so row 31 is repeated and gives
  // 4 * 31 = 124 until x passes 0. Chroma does the same with row 15.
  ASSERT_EQ(predict({-8, 32001}), ResultCode::Ok);
  EXPECT_EQ(rowOf(dst[kLuma], 5), (Samples{124, 124, 124, 128, 132}));
  EXPECT_EQ(rowOf(dst[kCr], 3), (Samples{60, 60, 64}));
}

TEST_F(Compensation, ShiftsChromaBetweenFieldsOfOppositeParity) {
  header.setPicStructure(PicStructure::BottomField);
  ASSERT_EQ(lists.get(PicStructure::BottomField, 0).append(&reference.getView(PicStructure::TopField)), ResultCode::Ok);
  start();
  ASSERT_EQ(predict({}), ResultCode::Ok);
  EXPECT_EQ(dst[kLuma].at(0, 1), 8);
  // The vector is zero, but chroma moves down by a quarter sample when a bottom field refers to a
  // top field: 8 * 1.25 = 10. Luma stays at 8.
  EXPECT_EQ(dst[kCb].at(0, 1), 10);
}

TEST_F(Compensation, RoundsRcdoChromaVectorsByFrameNum) {
  sps->rdco_motion_compensation_c = true;
  for (const int frameNum : {0, 1}) {
    header.frame_num = frameNum;
    // The new frame_num takes effect through another start().
    start();
    ASSERT_EQ(predict({1, 0}), ResultCode::Ok);
    // An eighth of a sample past column 1 the ramp is at 4.5, which has to come out as 4 for
    // frame_num 0 and 5 for 1.
    EXPECT_EQ(dst[kCb].at(1, 0), 4 + frameNum);
  }
}

TEST_F(Compensation, PredictsZeroFromAMissingPicture) {
  start();
  // This first prediction leaves nonzero samples in dst, so the zeros found later were really
  // written.
  ASSERT_EQ(predict({}), ResultCode::Ok);
  // The list has one entry, so this index points past its end.
  mb(0).m_acMotion[0].m_aiRefIdx.fill(kFirstRef + 1);
  EXPECT_EQ(predict({}), ResultCode::Unavailable);
  EXPECT_TRUE(isZeroMb(dst));
  EXPECT_EQ(predict({}, {.refinementDifference = true}), ResultCode::Ok);
}

TEST(MotionDeriver, StartsFromTheBaseVectorOnlyWhereTheFlagSaysSo) {
  Scene scene;
  scene.start();
  scene.mb(0).m_acMotion[0].setAll(MotionVector{10, 20});
  MacroblockRecord base;
  base.m_acMotion[0].setAll(MotionVector{-50, -60});
  MacroblockRecord& mb = scene.mb(2);
  mb.m_eMode = MbMode::Inter16x8;
  // Only the lower half is told to start from the base. The upper half keeps ordinary prediction,
  // which takes the vector of macroblock 0 above it.
  mb.m_acMotion[0].setMotionPredFlags(kPartitions16x8[1], true);
  mb.m_acMvd[0].setAll({1, 2});
  MacroblockNeighbourhood neighbourhood = scene.slice->getNeighbourhood(2);
  neighbourhood.setBase(&base);
  MotionDeriver(neighbourhood).deriveMbMotionFromPredictors();
  // Blocks 7 and 15 lie in the upper and lower halves: (10, 20) + (1, 2) and (-50, -60) + (1, 2).
  EXPECT_EQ(mb.m_acMotion[0][7], MotionVector(11, 22));
  EXPECT_EQ(mb.m_acMotion[0][15], MotionVector(-49, -58));
}

}  // namespace
}  // namespace quarvel
