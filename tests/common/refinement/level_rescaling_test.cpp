/*
 * Checks by hand-worked steps that levels rescaled to another quantiser round to the nearest, and
 * that adding levels reports DC and AC separately.
 */
#include "common/refinement/level_rescaling.h"

#include <gtest/gtest.h>

namespace quarvel {
namespace {

TEST(LevelRescaling, RoundsToTheNearestLevel) {
  const Rescaling qp24To29 = {.from = {.m_iPer = 4, .m_iRem = 0}, .to = {.m_iPer = 4, .m_iRem = 5}};
  std::array<Coefficient, 16> levels = {9, -3, 1};  // steps 10, 13, 10 become 18, 23, 18
  rescaleBlock4x4(levels, qp24To29);
  EXPECT_EQ(levels, (std::array<Coefficient, 16>{5, -2, 1}));

  // The step doubles, so -3 becomes -1.5, and this tie rounds away from zero.
  const Rescaling doubling = {.from = {.m_iPer = 1}, .to = {.m_iPer = 2}};
  EXPECT_EQ(rescaleLevel8x8(-3, 63, doubling), -2);

  // 5 - 5 and -2 + 2 cancel; only the AC level 1 is left.
  const NonZeroSums nonZero = addCoefficients(levels, std::array<Coefficient, 16>{-5, 2});
  EXPECT_FALSE(nonZero.dc);
  EXPECT_TRUE(nonZero.ac);
}

}  // namespace
}  // namespace quarvel
