/*
 * Checks which strength the deblocking filter gives an edge by painting a step in brightness
 * across it and comparing the filtered samples with known results. Each Case names the modes of
 * the two macroblocks, the options and an optional change to the Scene. expectAtColumn applies
 * that change, starts the scene, sets the modes, filters the picture and reads the first row
 * around the edge. The tables cover the edge between macroblocks 0 and 1 and the edge in the
 * middle of a macroblock.
 */
#include <gtest/gtest.h>

#include "tests/common/recon/scene.h"

// The plain H.264 filter is held against an independent decoder elsewhere; these are the scalable and RCDO rules.

namespace quarvel {
namespace {

// The three samples on either side of a step from 100 to 140 at QP 40.
const Samples kUntouched = {100, 100, 100, 140, 140, 140};
// At QP 40 the limit for strength 1 is 4. The sample next to the edge may move by 4 + 2, as both
// sides are smooth, and the one behind it by 4.
const Samples kStrength1 = {100, 104, 106, 134, 136, 140};
// The limit rises to 5 here, which gives 5 + 2 = 7 and 5.
const Samples kStrength2 = {100, 105, 107, 133, 135, 140};
// The step of 40 is too large for the long filter, so only the sample at the edge changes: (2 *
// 100 + 100 + 140 + 2) >> 2 = 110.
const Samples kStrength4 = {100, 100, 110, 130, 140, 140};
const Samples kRcdo = {100, 103, 106, 134, 137, 140};

constexpr MbMode kInter = MbMode::Inter16x16, kIntra = MbMode::IntraNxN, kBase = MbMode::IntraBase;

struct Case {
  const char* name;
  MbMode left;
  MbMode right;
  DeblockingOptions options;
  Samples luma;
  bool chromaFiltered;
  // Runs before start(), so changes to parameter sets and header are in place when the tools and
  // the slice are initialised.
  void (*adjust)(Scene&) = [](Scene&) {};
};

void useRcdo(Scene& scene) { scene.sps->rdco_deblocking = true; }

void askForLumaOnly(Scene& scene) { scene.header.deblocking.disable_deblocking_filter_idc = 3; }

void expectAtColumn(int column, const Case& c) {
  Scene scene;
  c.adjust(scene);
  scene.start();
  scene.mb(0).m_eMode = c.left;
  scene.mb(1).m_eMode = c.right;
  // With 8x8 transforms the only inner luma edge is at 8. A 4x4 edge four samples further on could
  // alter the outer samples compared below.
  scene.mb(0).m_bTransform8x8 = scene.mb(1).m_bTransform8x8 = true;
  Picture picture(Scene::kFormat);
  // Chroma gets its step at half the column, so the same edge is tested in each plane.
  paint(picture, [column](int plane, int x, int) { return x < column >> planeShift(plane) ? 100 : 140; });
  DeblockingFilter().filterPicture(scene.header, picture, scene.records, c.options);
  EXPECT_EQ(rowOf(picture[kLuma].offset(column - 3, 0), 6), c.luma) << c.name;
  // Any change to the chroma sample just left of the edge shows that chroma was filtered.
  EXPECT_EQ(picture[kCr].at(column / 2 - 1, 0) != 100, c.chromaFiltered) << c.name;
}

TEST(DeblockingFilter, ChoosesTheStrengthOfAMacroblockEdge) {
  Picture residual(Scene::kFormat);
  // A single sample in the last column of the left macroblock is enough, and its sign does not
  // matter.
  residual[kLuma].at(15, 0) = -1;
  const DeblockingOptions interLayer{.interLayerRules = true};
  // An I_BL macroblock counts as intra against inter by default, giving strength 4, but only as 1
  // under the inter-layer rules, where a pair of them is left alone. Idc 3 spares chroma only
  // above the base layer. RCDO has one result for intra and residual edges and differs in whether
  // chroma takes part.
  const Case kCases[] = {
      {"same motion", kInter, kInter, {}, kUntouched, false},
      {"residual samples count as coded", kInter, kInter, {.residual = &residual}, kStrength2, true},
      {"I_BL pair", kBase, kBase, {}, kStrength1, true},
      {"I_BL beside inter", kBase, kInter, {}, kStrength4, true},
      {"spatial, I_BL pair", kBase, kBase, interLayer, kUntouched, false},
      {"spatial, I_BL beside inter", kBase, kInter, interLayer, kStrength1, true},
      {"spatial, I_BL beside a residual", kInter, kBase, {&residual, true}, kStrength2, true},
      {"spatial, I_BL beside intra", kIntra, kBase, interLayer, kStrength4, true},
      {"intra only, beside inter", kInter, kIntra, {.intraOnly = true}, kUntouched, false},
      {"intra only has its own parameters",
       kIntra,
       kIntra,
       {.intraOnly = true},
       kStrength4,
       true,
       [](Scene& scene) { scene.header.deblocking.disable_deblocking_filter_idc = 1; }},
      {"idc 3 in the base layer", kIntra, kIntra, {}, kStrength4, true, askForLumaOnly},
      {"idc 3 above it",
       kIntra,
       kIntra,
       {},
       kStrength4,
       false,
       [](Scene& scene) { askForLumaOnly(scene), scene.header.dependency_id = 1; }},
      {"a picture of I_BL only",
       kBase,
       kBase,
       {},
       kUntouched,
       false,
       [](Scene& scene) { scene.header.baseLayerId = 0, scene.header.intra_bl_only_flag = true; }},
      {"RCDO, intra", kIntra, kInter, {}, kRcdo, true, useRcdo},
      {"RCDO, residual", kInter, kInter, {.residual = &residual}, kRcdo, false, useRcdo},
      {"RCDO, same motion", kInter, kInter, {}, kUntouched, false, useRcdo},
  };
  for (const Case& c : kCases) expectAtColumn(kMbSize, c);
}

TEST(DeblockingFilter, ChoosesTheStrengthOfAnInnerEdge) {
  Picture residual(Scene::kFormat);
  // The sample lies just left of the edge at 8. For I_BL under the inter-layer rules it does not
  // count, so that edge stays untouched.
  residual[kLuma].at(7, 0) = 1;
  const Case kCases[] = {
      {"I_BL", kBase, kBase, {}, kStrength1, true},
      {"spatial, I_BL with a residual but no coefficients", kBase, kBase, {&residual, true}, kUntouched, false},
      {"residual samples count as coded", kInter, kInter, {.residual = &residual}, kStrength2, true},
      {"RCDO, I_BL", kBase, kBase, {.interLayerRules = true}, kRcdo, true, useRcdo},
      {"RCDO, residual", kInter, kInter, {.residual = &residual}, kRcdo, false, useRcdo},
  };
  for (const Case& c : kCases) expectAtColumn(kMbSize / 2, c);
}

}  // namespace
}  // namespace quarvel
