/*
 * Tests the transform, quantisation and reconstruction of residual blocks, and the scaling of base
 * layer levels, with numbers small enough to work out by hand. A FlatBlock gives a difference with
 * only a DC coefficient, and transformerAt builds a Transformer for one QP, rounding and luma
 * depth. Coding a block writes levels and dequantized and replaces the prediction in samples with
 * the reconstruction. The Rewrite tests add base levels to those of a macroblock and check the
 * coded pattern that results.
 */
#include <gtest/gtest.h>

#include "common/picture/mb_sample_buffer.h"
#include "common/recon/macroblock_residual.h"
#include "tests/common/recon/scene.h"

namespace quarvel {
namespace {

// A flat source over a flat prediction, both read with stride 0.
struct FlatBlock {
  FlatBlock(int sourceValue, int predictionValue) {
    source.fill(static_cast<Sample>(sourceValue));
    samples.fill(static_cast<Sample>(predictionValue));
  }
  BlockCoding coding(Clipping clipping = Clipping::On) {
    // The source has stride 0, so its sixteen values serve as each row. The pointers lead into
    // this object, which must outlive the call that uses them.
    return {{source.data(), 0}, {samples.data(), 16}, levels.data(), dequantized.data(), false, clipping};
  }

  std::array<Sample, 16> source;
  std::array<Sample, 256> samples;
  CoefficientArray levels{}, dequantized{};
};

Transformer transformerAt(int qp, Rounding rounding = Rounding::Inter, int bitDepth = 8) {
  Scene scene;
  scene.sps->bit_depth_luma = bitDepth;
  scene.pps->chroma_qp_index_offset = 12;
  Transformer transformer;
  transformer.initSlice(scene.header);
  transformer.setQp(qp, rounding);
  return transformer;
}

TEST(Transformer, DerivesTheParametersOfEachPlane) {
  const Transformer transformer = transformerAt(51, Rounding::Intra, 10);
  EXPECT_EQ(transformer.getParams(kLuma).m_iPer, 10);
  // Ten-bit luma adds 12 to the QP: 51 + 12 = 63 = 6 * 10 + 3. The intra offset is a third of 1 <<
  // (15 + 10).
  EXPECT_EQ(transformer.getParams(kLuma).m_iRem, 3);
  EXPECT_EQ(transformer.getParams(kLuma).m_iOffset, (1 << 25) / 3);
  // Chroma has 8 bits here, so 51 + 12 is cut to 51, which the chroma table maps to 39.
  EXPECT_EQ(transformer.getParams(kCb).m_iQp, 39);
}

TEST(Transformer, TakesChromaQpBelowZeroInDeepVideo) {
  // Clause 8.5.8: qPI stops at -QpBdOffsetC, 12 at 10 bits, and maps to itself below 30.
  Scene scene;
  scene.sps->bit_depth_luma = scene.sps->bit_depth_chroma = 10;
  scene.pps->chroma_qp_index_offset = -2;
  Transformer transformer;
  transformer.initSlice(scene.header);
  // -12 - 2 stops at -12, and 40 - 2 = 38 maps to 35.
  for (const auto& [qp, chromaQp] : {std::pair{-8, -10}, {-12, -12}, {40, 35}}) {
    transformer.setQp(qp);
    EXPECT_EQ(transformer.getParams(kCb).m_iQp, chromaQp) << "QP " << qp;
    // The quotient and remainder are taken from the QP plus 12, which keeps both from going
    // negative.
    EXPECT_EQ(6 * transformer.getParams(kCb).m_iPer + transformer.getParams(kCb).m_iRem, chromaQp + 12) << "QP " << qp;
  }
}

TEST(Transformer, CodesAFlatDifference) {
  // At QP 28 one level is worth four sample values.
  struct Case {
    int source, prediction;
    Rounding rounding;
    Clipping clipping;
    int level, reconstruction;
  };
  // A difference of 11 is 2.75 levels. Inter rounding adds a sixth and gives 2, intra adds a third
  // and gives 3. The last case has no level, so the prediction of 300 comes back as it is, without
  // being clipped to 255.
  for (const Case& c :
       {Case{111, 100, Rounding::Inter, Clipping::On, 2, 108}, Case{111, 100, Rounding::Intra, Clipping::On, 3, 112},
        Case{-11, 0, Rounding::Intra, Clipping::On, -3, 0}, Case{-11, 0, Rounding::Intra, Clipping::Off, -3, -12},
        Case{301, 300, Rounding::Intra, Clipping::On, 0, 300}}) {
    FlatBlock block(c.source, c.prediction);
    EXPECT_EQ(transformerAt(28, c.rounding).transform4x4(block.coding(c.clipping)), std::abs(c.level));
    EXPECT_EQ(block.levels[0], c.level);
    EXPECT_EQ(block.samples[3 * 16 + 3], c.reconstruction) << c.source;
  }
}

TEST(Transformer, QuantisesTheLargestDifferenceOfDeepVideo) {
  // The DC is 64 * 16383, and its product with the factor 13107 is over 13 billion, more than 32
  // bits hold.
  FlatBlock block(16383, 0);
  transformerAt(0, Rounding::Intra, 14).transform8x8(block.coding());
  EXPECT_EQ(block.levels[0], 3276);
  EXPECT_NEAR(block.samples[0], 16383, 3);
}

TEST(Transformer, HalvesLumaDcTowardsZero) {
  CoefficientArray coefficients{};
  coefficients[0] = -3;
  Transformer::forwardLumaDc(coefficients.data());
  // One input reaches all sixteen outputs as -3. Halving towards zero gives -1, where a right
  // shift would give -2.
  EXPECT_EQ(coefficients[15 * 16], -1);
}

TEST(Transformer, SubtractsBaseCoefficientsAtTheDepthOfTheLayer) {
  // A base DC of 256 is a flat residual of 4, or 16 with two more bits.
  const CoefficientArray base{{256}};
  for (const auto& [depthDifference, level] : {std::pair{0, 4}, {2, 1}}) {
    FlatBlock block(120, 100);
    // The difference is 20. Without the base's 4 there are 16 left, or four levels; without 16
    // there are 4, or one level.
    EXPECT_EQ(transformerAt(28).transform4x4Refinement(block.coding(), {base.data(), depthDifference}), level);
    // The base is added back, 256 + 4 * 256 or 1024 + 256, so both cases end at the same sum.
    EXPECT_EQ(block.dequantized[0], 20 * 64);
    EXPECT_EQ(block.samples[0], 120);
  }
}

TEST(Transformer, RefinesASignificantCoefficientByOneStepAtMost) {
  const CoefficientArray coefficients{{640, 0, -640}}, base{{256}};
  CoefficientArray levels{};
  // At QP 28 a step is 64 here, so -640 gives ten levels. The first coefficient is limited to one
  // because its base is nonzero, and the return value adds up the magnitudes, 1 + 10.
  EXPECT_EQ(transformerAt(28).requantize4x4({levels.data(), coefficients.data(), base.data(), false}, false), 11);
  EXPECT_EQ(levels[0], 1);
  EXPECT_EQ(levels[2], -10);
}

TEST(Rewrite, ScalesBaseLevelsToTheFinerQp) {
  const std::array<int32_t, 3> base{1, -3, 0};
  // Levels grow by a factor of two for every six QP steps and are rounded: from 25 to 20 the
  // factor is about 1.78, so -3 becomes -5.
  for (const auto& [baseQp, expected] : {std::pair{19, base}, {21, {1, -3, 0}}, {25, {2, -5, 0}}, {26, {2, -6, 0}}}) {
    std::array<int32_t, 3> scaled;
    Transformer::scaleBaseLevels(scaled.data(), base.data(), 20, baseQp, 3);
    EXPECT_EQ(scaled, expected) << baseQp;
  }
}

TEST(Rewrite, DerivesThePatternFromTheSumOfBothLayers) {
  MacroblockRecordStore mb;
  mb.m_eMode = MbMode::Inter16x16;
  mb.m_iQp = 4;
  CoefficientArray base{};
  base.luma4x4(0)[3] = base.luma4x4(6)[3] = base.chroma(5)[0] = 1;
  mb.getLevels().luma4x4(0)[3] = -2;
  // From QP 10 to QP 4 base levels double, so block 0 gets -2 + 2 = 0 and drops out of the pattern
  // while block 6 stays.
  addBaseLevels(transformerAt(4), mb, mb.getLevels().data(), base.data(), 10);
  EXPECT_EQ(mb.getCodedLumaBlocks(), 1u << 6);
  // Block 6 lies in the second 8x8 block, which sets 0x02, and chroma with only a DC level adds
  // 0x10.
  EXPECT_EQ(mb.getCbp(), 0x12);
}

}  // namespace
}  // namespace quarvel
