/*
 * Runs each kernel family on two equal benches, one plain and one at the best level of the
 * processor, and compares what they hold afterwards. A family function draws its arguments from
 * the bench it gets and leaves all results in that bench's samples or values. Whole buffers are
 * compared, so a write outside the block shows as well. The plain kernels are the yardstick; their
 * own results are not checked here.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "common/dsp/deblocking.h"
#include "common/dsp/interpolation.h"
#include "common/dsp/quantization.h"
#include "common/dsp/separable_filter.h"
#include "common/dsp/transform.h"
#include "common/dsp/weighting.h"
#include "common/recon/scaling_tables.h"

namespace quarvel {
namespace {

// The seed modulo 3 picks the texture. Smooth keeps neighbouring samples close together, without
// which deblocking would leave most edges alone.
enum class Texture { Random, Extreme, Smooth };

// The input and output of one kernel call. Two benches with one seed hold the same data and draw the same arguments.
struct Bench {
  // A 16x16 block at offset (8, 8) keeps 8 samples of its plane on every side, room for filter
  // taps and for the samples across an edge.
  static constexpr int kSide = 32;

  Bench(CpuLevel cpuLevel, int depth, unsigned seed) : level(cpuLevel), bitDepth(depth), random(seed) {
    const auto texture = static_cast<Texture>(seed % 3);
    // The floor may start below 0, so that clipping makes flat runs. The spread grows with the
    // depth: 24 becomes 384 at 12 bits.
    const int floor = draw(-8, max()), spread = draw(1, 24) << (bitDepth - 8);
    for (Sample& sample : samples) {
      const int value = texture == Texture::Random    ? draw(0, max())
                        : texture == Texture::Extreme ? draw(0, 1) * max()
                                                      : floor + draw(0, spread);
      sample = static_cast<Sample>(clip3(0, max(), value));
    }
    // One reach for the whole bench, from 4 up to 2^22 at 14 bits, so that some seeds have only
    // small coefficients and others large ones.
    const int reach = 1 << draw(2, bitDepth + 8);
    for (int32_t& value : values) value = draw(-reach, reach);
  }

  // Both ends are included. The standard leaves the algorithm of the distribution open, so a seed
  // can draw other numbers with another standard library.
  int draw(int low, int high) { return std::uniform_int_distribution(low, high)(random); }
  int max() const { return maxSampleValue(bitDepth); }
  SampleRange drawRange() { return sampleRange(bitDepth, draw(0, 1) ? Clipping::On : Clipping::Off); }
  Block block(int index) { return Block{samples.data() + index * kSide * kSide, kSide}.offset(8, 8); }

  // The generator gives 1 to 2147483646, so sums of a few values can leave 32 bits; both versions
  // must still agree.
  void makeValuesAbsurd() {
    for (int32_t& value : values) value = static_cast<int32_t>(random());
  }

  // One draw in three makes the whole edge strong; the others keep only the bits that a strength
  // of 3 uses.
  EdgeStrengths drawStrengths() {
    return draw(0, 2) == 0 ? uniformStrengths(kStrongEdge) : static_cast<uint32_t>(random()) & uniformStrengths(3);
  }

  // The limits are those of 8 bits, shifted to the depth: 255 becomes 16320 at 14 bits, which
  // int16_t still holds.
  EdgeThresholds drawThresholds() {
    const auto scaled = [this](int limit) { return static_cast<int16_t>(draw(0, limit) << (bitDepth - 8)); };
    return {scaled(255), scaled(18), static_cast<int16_t>(max()), {-1, scaled(13), scaled(17), scaled(25)}};
  }

  CpuLevel level;
  int bitDepth;
  std::minstd_rand random;
  std::vector<Sample> samples = std::vector<Sample>(4 * kSide * kSide);
  // Three parts of 64: the kernels read the first, may use the second for output or more input,
  // and quantization puts its return value at 128.
  std::vector<int32_t> values = std::vector<int32_t>(192);
};

void lumaInterpolation(Bench& b) {
  const auto kernel = interpolationKernels(b.bitDepth, b.level).luma[b.draw(1, 3)][b.draw(0, 15)];
  kernel(b.block(0), b.block(1), 4 << b.draw(0, 2), b.max());
}

void chromaInterpolation(Bench& b) {
  // Arguments may be evaluated in an order the compiler chooses, so the draws in the call below
  // can fall differently with another one.
  const auto kernel = interpolationKernels(b.bitDepth, b.level).chroma[b.draw(0, 2)];
  kernel({{Block{}, b.block(0), b.block(1)}}, {{Block{}, b.block(2), b.block(3)}}, 2 << b.draw(0, 2), b.draw(0, 7),
         b.draw(0, 7));
}

void separableFilter(Bench& b) {
  // Spreads the samples over both signs, as in a residual: at 8 bits 0 becomes -255 and 200
  // becomes 145. The test restores them afterwards.
  for (Sample& sample : b.samples) sample = static_cast<Sample>(2 * sample - b.max());
  // Each set of taps sums to 16, so the two passes together scale by 256.
  const SeparableFilter filter{{-2, 14, 5, -1}, {-1, 9, 9, -1}, 8, b.drawRange()};
  separableKernel(b.level)(b.block(0), b.block(1), {4 << b.draw(0, 2), 4 << b.draw(0, 2)}, filter);
}

void averaging(Bench& b) {
  weightingKernels(b.level).average[b.draw(0, 3)](b.block(0), b.block(1), b.block(2), 2 << b.draw(0, 3));
}

void weighting(Bench& b) {
  // A weight of 128 is drawn too, one more than a signed byte holds.
  const Weighting weights{b.draw(-128, 128), b.draw(-128, 128), b.draw(-32768, 32767), b.draw(0, 8), b.max()};
  weightingKernels(b.level).weight[b.draw(0, 3)](b.block(0), b.block(1), b.block(2), 2 << b.draw(0, 3), weights);
}

void forwardTransforms(Bench& b) {
  transformKernels(b.level).forward4x4(&b.values[0], b.block(0), b.block(1));
  transformKernels(b.level).forward8x8(&b.values[64], b.block(0), b.block(1));
}

void inverseTransforms(Bench& b) {
  const TransformKernels& kernels = transformKernels(b.level);
  if (b.draw(0, 7) == 0) b.makeValuesAbsurd();
  kernels.inverse4x4(b.block(0), &b.values[0], b.drawRange());
  kernels.inverse8x8(b.block(1), &b.values[0], b.drawRange());
  // The quad transform runs with a second set of values and then without one, each time into a
  // block of its own, so that no result is overwritten.
  kernels.inverseQuad(b.block(2), &b.values[0], &b.values[64], 64, b.drawRange());
  kernels.inverseQuad(b.block(3), &b.values[0], nullptr, 0, b.drawRange());
}

void quantization(Bench& b) {
  // The shift reaches 30 at 14 bits, so 1 << shift still fits in an int.
  const int rem = b.draw(0, 5), per = b.draw(0, b.bitDepth), shift = 16 + per;
  const Quantizer quantizer{
      kQuantFactors8x8[rem].data(), kNormAdjust8x8[rem].data(), nullptr, shift, (1 << shift) / 3, per - 6};
  const int count = b.draw(0, 1) ? 16 : 64;
  // The return value is stored among the values, where the comparison sees it.
  b.values[128] = quantizationKernels(b.level).quantize(&b.values[64], &b.values[0], quantizer, count);
}

void dequantization(Bench& b) {
  if (b.draw(0, 7) == 0) b.makeValuesAbsurd();
  quantizationKernels(b.level).dequantize(&b.values[64], &b.values[0], kNormAdjust8x8[5].data(), b.draw(-6, 10), 64);
}

void deblocking(Bench& b) {
  const DeblockingKernels& kernels = deblockingKernels(b.bitDepth, b.level);
  // Chroma takes one set of thresholds for each of its two blocks; luma uses the first.
  const EdgeThresholds thresholds[] = {b.drawThresholds(), b.drawThresholds()};
  const int direction = b.draw(0, 1);
  kernels.luma[direction](b.block(0), b.drawStrengths(), thresholds[0]);
  kernels.chroma[direction](b.block(1), b.block(2), b.drawStrengths(), thresholds);
}

TEST(ReconKernels, FastVersionsEqualThePlainOnes) {
  // Without a faster level both benches would run the same kernels.
  if (bestCpuLevel() == CpuLevel::Plain) GTEST_SKIP() << "this processor runs only the plain kernels";
  const std::pair<const char*, void (*)(Bench&)> kFamilies[] = {
      {"luma interpolation", lumaInterpolation},
      {"chroma interpolation", chromaInterpolation},
      {"separable filter", separableFilter},
      {"averaging", averaging},
      {"weighting", weighting},
      {"forward transforms", forwardTransforms},
      {"inverse transforms", inverseTransforms},
      {"quantisation", quantization},
      {"dequantisation", dequantization},
      {"deblocking", deblocking},
  };
  for (int bitDepth : {8, 12, 14}) {
    for (unsigned seed = 1; seed <= 900; ++seed) {
      Bench plain(CpuLevel::Plain, bitDepth, seed), fast(bestCpuLevel(), bitDepth, seed);
      for (const auto& [name, run] : kFamilies) {
        // The data is put back after each family but the generator is not, so adding or moving a
        // family changes the arguments of those after it.
        const std::vector<Sample> samples = plain.samples;
        const std::vector<int32_t> values = plain.values;
        run(plain);
        run(fast);
        ASSERT_TRUE(plain.samples == fast.samples && plain.values == fast.values)
            << name << ", " << bitDepth << " bits, seed " << seed;
        plain.samples = fast.samples = samples;
        plain.values = fast.values = values;
      }
    }
  }
}

}  // namespace
}  // namespace quarvel
