/*
 * Holds the fast distortion kernels to the results of the plain ones, both window searches to an
 * exhaustive scan written here, and a few measures to values worked out by hand. The paired tests
 * cut blocks at random places from a target and a reference plane. The fixture fills both planes
 * from one generator with a fixed seed, and the trials go on drawing from it, so a failing trial
 * comes back on the next run.
 */
#include "common/dsp/distortion.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace quarvel {
namespace {

constexpr int kSide = 96;
constexpr std::array kSides = {4, 8, 16};

// NearlyFlat ignores the bounds and gives 100, or 101 for about one sample in 16, so many
// positions cost the same and ties are common. Extremes gives the largest differences, which
// strain the width of the kernels' sums.
enum class Texture { Noise, Extremes, NearlyFlat };

// Targets leave the sample range when a base residual has been subtracted.
std::vector<Sample> makePlane(Texture texture, int low, int high, std::mt19937& random) {
  std::vector<Sample> plane(kSide * kSide);
  for (Sample& sample : plane) {
    switch (texture) {
      case Texture::Noise: sample = static_cast<Sample>(low + static_cast<int>(random() % (high - low + 1))); break;
      case Texture::Extremes: sample = static_cast<Sample>(random() % 2 ? low : high); break;
      case Texture::NearlyFlat: sample = static_cast<Sample>(100 + (random() % 16 == 0)); break;
    }
  }
  return plane;
}

// Each entry is the sum of the 4x4 block whose top left sample lies there; the last three rows and
// columns, where no such block fits, stay 0. Up to 12 bits a sum fits, as 16 * 4095 = 65520;
// beyond that it wraps modulo 65536.
std::vector<uint16_t> sumsOf(ConstBlock plane) {
  std::vector<uint16_t> sums(kSide * kSide);
  for (int y = 0; y + 4 <= kSide; ++y) {
    for (int x = 0; x + 4 <= kSide; ++x) {
      for (int i = 0; i < 16; ++i) sums[y * kSide + x] += plane.at(x + i % 4, y + i / 4);
    }
  }
  return sums;
}

class DistortionKernelPairs : public testing::TestWithParam<std::tuple<int, Texture>> {
 protected:
  const int m_iDepth = std::get<0>(GetParam());
  const int m_iMax = maxSampleValue(m_iDepth);
  // Members are initialised in the order they stand, so the depth, the maximum and the generator
  // must come before the planes.
  std::mt19937 m_cRandom{1};
  // At 8 bits the bounds are -255 and 510, so a difference from the reference can reach 510 either
  // way.
  const std::vector<Sample> m_cTarget = makePlane(std::get<1>(GetParam()), -m_iMax, 2 * m_iMax, m_cRandom);
  const std::vector<Sample> m_cReference = makePlane(std::get<1>(GetParam()), 0, m_iMax, m_cRandom);
  const DistortionKernels& m_cPlain = distortionKernels(m_iDepth, CpuLevel::Plain);
  const DistortionKernels& m_cFast = distortionKernels(m_iDepth);

  int below(int limit) { return static_cast<int>(m_cRandom() % limit); }
  // An offset is at most 63, so a 16x16 block ends at row and column 78 at the latest, inside the
  // 96.
  ConstBlock anywhereIn(const std::vector<Sample>& plane) {
    return ConstBlock{plane.data(), kSide}.offset(below(64), below(64));
  }
};

TEST_P(DistortionKernelPairs, MeasureAlike) {
  for (int trial = 0; trial < 20 * kMetrics * kBlockSizes; ++trial) {
    const auto metric = static_cast<Metric>(trial % kMetrics);
    // The width moves on every 3 trials and the height every 9: trial 14 gets index 4 % 3 = 1 for
    // the width and 1 % 3 = 1 for the height, an 8x8 block.
    const int width = kSides[trial / 3 % 3], height = kSides[trial / 9 % 3];
    SCOPED_TRACE(testing::Message() << "metric " << trial % kMetrics << ", " << width << "x" << height);
    const auto &plain = m_cPlain.get(metric, width, height), &fast = m_cFast.get(metric, width, height);
    const ConstBlock target = anywhereIn(m_cTarget), prediction = anywhereIn(m_cReference);
    ASSERT_EQ(fast.single(target, prediction), plain.single(target, prediction));

    PredictionBatch batch{.stride = kSide};
    // The candidates are bare pointers that share batch.stride, so they must come from planes that
    // are kSide wide.
    for (auto& block : batch.first) block = anywhereIn(m_cReference).data;
    for (auto& block : batch.second) block = anywhereIn(m_cReference).data;
    for (const auto kernel : {&DistortionKernels::Measures::batch, &DistortionKernels::Measures::averagedBatch}) {
      BatchDistortions expected, actual;
      (plain.*kernel)(target, batch, expected);
      (fast.*kernel)(target, batch, actual);
      ASSERT_EQ(actual, expected);
    }
  }
}

TEST_P(DistortionKernelPairs, PrunedSearchFindsTheFirstBestPosition) {
  const ConstBlock reference = {m_cReference.data(), kSide};
  const std::vector<uint16_t> sums = sumsOf(reference);
  for (int trial = 0; trial < 30 * kBlockSizes; ++trial) {
    const int width = kSides[trial % 3], height = kSides[trial / 3 % 3];
    // Even trials cut the target from the reference itself, so an exact match may lie in the
    // window. The rate factor is drawn below a random power of two, 1 to 2^25, which spreads it
    // over all magnitudes, 0 included.
    const WindowSearch search = {.target = anywhereIn(trial % 2 ? m_cTarget : m_cReference),
                                 .reference = reference,
                                 .sums = {sums.data(), kSide},
                                 .columns = 1 + below(60),
                                 .rows = 1 + below(40),
                                 .firstDifferenceX = 40 - below(300),
                                 .firstDifferenceY = 40 - below(300),
                                 .rateFactor = below(1 << below(26))};
    const auto matchAt = [&](int row, int column) {
      const Distortion sad = sumOfAbsoluteDifferences(search.target, reference.offset(column, row), width, height);
      return WindowMatch{sad + search.rateAt(column, row), row, column};
    };
    // Step 3 visits columns 0, 3 and 6 of a window of 7.
    const int step = trial % 4 == 0 ? 3 : 1;
    // The starting match may lie off the grid of the step. It must come back when no visited
    // position orders before it, for std::min keeps its first argument on a tie.
    const WindowMatch known = matchAt(below(search.rows), below(search.columns));
    WindowMatch expected = known;
    for (int row = 0; row < search.rows; row += step) {
      for (int column = 0; column < search.columns; column += step) expected = std::min(expected, matchAt(row, column));
    }
    const int size = blockSizeIndex(width, height);
    ASSERT_TRUE(m_cPlain.searchWindow[size](search, step, known) == expected) << "trial " << trial;
    ASSERT_TRUE(m_cFast.searchWindow[size](search, step, known) == expected) << "trial " << trial;

    std::array<int32_t, 4 * SearchPattern::kGroup> x, y;
    // Offsets run from -20 to 20, so some positions of the pattern can fall outside the window.
    for (size_t i = 0; i < x.size(); ++i) x[i] = below(41) - 20, y[i] = below(41) - 20;
    const SearchPattern pattern = {known.column, known.row, x, y};
    ASSERT_TRUE(m_cFast.searchAround[size](search, pattern, known.cost) ==
                m_cPlain.searchAround[size](search, pattern, known.cost))
        << "trial " << trial;
  }
}

INSTANTIATE_TEST_SUITE_P(, DistortionKernelPairs,
                         testing::Combine(testing::Values(8, kMaxVectorDistortionDepth, kMaxBitDepth),
                                          testing::Values(Texture::Noise, Texture::Extremes, Texture::NearlyFlat)));

// An all-ones 4x4 difference has a single Hadamard coefficient, 16, which the metric halves to 8.
// The squared error, 68711088384, needs more than 32 bits.
TEST(Distortion, OfAConstantDifference) {
  const std::vector<Sample> zeros(256, 0), ones(256, 1), deep(256, 16383);
  const DistortionKernels& kernels = distortionKernels(kMaxBitDepth);
  EXPECT_EQ(kernels.get(Metric::Hadamard, 4, 4).single({ones.data(), 16}, {zeros.data(), 16}), 8);
  EXPECT_EQ(kernels.get(Metric::Sad, 4, 8).single({ones.data(), 16}, {zeros.data(), 16}), 32);
  EXPECT_EQ(kernels.get(Metric::Sse, 16, 16).single({deep.data(), 16}, {zeros.data(), 16}), 256LL * 16383 * 16383);
}

}  // namespace
}  // namespace quarvel
