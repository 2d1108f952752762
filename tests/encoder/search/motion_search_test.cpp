/*
 * Plants a known displacement and checks that motion search finds it, under each search mode,
 * metric and interpolation filter, and that it respects picture reach and vector range.
 * SearchBench paints a reference once and hands its source buffer to the search; plant() then
 * overwrites that buffer with the prediction for a vector, so the distortion at that vector is
 * zero and estimateBlock() should return it. The last tests check weight, offset and variance
 * estimation on a few samples.
 */
#include "encoder/search/motion_search.h"

#include <gtest/gtest.h>

#include <cmath>

#include "encoder/search/weight_estimation.h"

namespace quarvel {
namespace {

constexpr VideoFormat kFormat = {96, 80};
constexpr MbLocation kInnerMb = {PicStructure::Frame, 2, 2};
// Of the highest levels.
constexpr MotionVectorRange kWidestRange = {{-8192, -2048}, {8191, 2047}};

// Smooth hills, so that every search can follow the slope to a planted displacement.
void paintHills(Picture& picture) {
  for (int plane = 0; plane < kPlanes; ++plane) {
    for (int y = 0; y < kFormat.planeHeight(plane); ++y) {
      for (int x = 0; x < kFormat.planeWidth(plane); ++x) {
        // There is one hill, with its peak of 250 at luma (41, 39), inside the macroblock that
        // covers 32 to 47 both ways. Scaling chroma coordinates up to luma puts the same hill in
        // every plane.
        const int u = (x << planeShift(plane)) - 41, v = (y << planeShift(plane)) - 39;
        picture[plane].at(x, y) = static_cast<Sample>(20 + 230 * std::exp(-(u * u + v * v) / 150.0));
      }
    }
  }
}

struct SearchBench {
  explicit SearchBench(const MotionSearchParams& params, LumaFilter filter = LumaFilter::Standard,
                       const MotionVectorRange& range = kWidestRange)
      : search(params, interpolator, weighting, rdCost) {
    interpolator.initFilters(filter, false, kFormat.bitDepthLuma, kFormat.bitDepthChroma);
    rdCost.setLambda(0.25);
    paintHills(reference);
    search.setMbPosition(source, kInnerMb, kFormat, range);
  }

  void plant(MotionVector mv) {
    const ConstPlanes mb = reference.getMb(kInnerMb);
    interpolator.predictLumaBlock(source[kLuma], mb[kLuma], mv, {16, 16});
    // A quarter luma step is an eighth of a chroma sample. For x = -31, -31 >> 3 is -4 whole
    // chroma samples, or -8 in luma, and -31 & 7 is 1 eighth: -4 * 8 + 1 = -31.
    interpolator.predictChromaBlocks(source, mb.offset(mv.x >> 3 << 1, mv.y >> 3 << 1), {mv.x & 7, mv.y & 7}, {8, 8});
  }

  SubpelInterpolator interpolator;
  WeightedPredictor weighting;
  RdCost rdCost;
  Picture reference{kFormat};
  MbSampleBuffer source;
  MotionSearch search;
};

TEST(MotionSearch, FindsAPlantedShiftInEveryModeWithEveryMetric) {
  for (const SearchMode mode :
       {SearchMode::Full, SearchMode::Spiral, SearchMode::Log, SearchMode::Fast, SearchMode::Zonal}) {
    for (const SearchFunc metric : {SearchFunc::Sad, SearchFunc::Sse, SearchFunc::Hadamard, SearchFunc::YuvSad}) {
      // YuvSad is tried for whole samples only; the refinement to fractions then uses Sad.
      SearchBench bench({mode, metric, metric == SearchFunc::YuvSad ? SearchFunc::Sad : metric, 16});
      for (const MotionVector shift : {MotionVector{0, 0}, {21, -14}, {-31, 7}, {2, 24}}) {
        bench.plant(shift);
        const SearchResult found = bench.search.estimateBlock({.reference = &bench.reference, .bits = 3});
        EXPECT_EQ(found.mv, shift) << "mode " << static_cast<int>(mode) << ", metric " << static_cast<int>(metric)
                                   << ": found " << found.mv.x << ", " << found.mv.y;
        EXPECT_EQ(found.bits, 3 + vectorDifferenceBits(shift.x) + vectorDifferenceBits(shift.y));
      }
    }
  }
}

// A cost of the rate alone shows that the search sees the very samples that motion compensation predicts.
TEST(MotionSearch, MeasuresWhatEachFilterPredicts) {
  for (const LumaFilter filter : {LumaFilter::Standard, LumaFilter::FourTap, LumaFilter::Rcdo}) {
    SearchBench bench({}, filter);
    for (int fraction = 0; fraction < kQuarterFractions; ++fraction) {
      const MotionVector shift = {-8 + fraction % 4, 4 + fraction / 4};
      bench.plant(shift);
      // The predictor is a quarter sample off, so the search has to move. The difference -1, 0
      // takes 3 + 1 bits, and a half is the square root of lambda 0.25, so a cost of 2 leaves no
      // distortion.
      const SearchResult found = bench.search.estimateBlock(
          {.reference = &bench.reference, .predictor = shift + MotionVector{1, 0}, .predictorOnly = true});
      EXPECT_EQ(found.mv, shift) << "filter " << static_cast<int>(filter) << ", fraction " << fraction;
      EXPECT_EQ(found.cost, 2);  // four bits at a half each
    }
  }
}

TEST(MotionSearch, SearchesOneListOfABiPredictionAgainstWhatTheOtherLeaves) {
  SearchBench bench({});
  const MotionVector shift = {-13, 10};
  bench.plant(shift);
  MbSampleBuffer other;
  for (int i = 0; i < kMbSize * kMbSize; ++i) {
    Sample& sample = bench.source[kLuma].at(i % kMbSize, i / kMbSize);
    // The other prediction gets the parity of the sample, so that their average is exact. With a
    // sample of 101 and i = 7, other is 1 + 6 = 7, the average is 54, and 2 * 54 - 7 gives 101
    // again.
    other[kLuma].at(i % kMbSize, i / kMbSize) = static_cast<Sample>(sample % 2 + i / 2 * 2);
    sample = static_cast<Sample>((sample + other[kLuma].at(i % kMbSize, i / kMbSize)) / 2);
  }
  const BiPredSearchContext fixed = {other[kLuma]};
  EXPECT_EQ(bench.search.estimateBlock({.reference = &bench.reference, .other = &fixed}).mv, shift);
}

TEST(MotionSearch, StaysWithinReachOfASmallPicture) {
  const MotionVector farAway = {-3000, 3000};
  for (const SearchMode mode : {SearchMode::Full, SearchMode::Spiral, SearchMode::Log, SearchMode::Zonal}) {
    SearchBench bench({.m_eSearchMode = mode, .m_iSearchRange = 200});
    bench.plant({});
    BlockSearch search = {.reference = &bench.reference, .start = farAway, .predictor = farAway};
    const MotionVector found = bench.search.estimateBlock(search).mv;
    // The macroblock starts at 32, so 32 + 24 samples to the left put its 16 columns 8 samples
    // clear of the picture. Downwards, 80 - 32 = 48 reaches the bottom edge and 8 more give the
    // same gap. The last 3 are quarter steps of refinement.
    EXPECT_GE(found.x, -4 * (32 + 24) - 3);
    EXPECT_LE(found.y, 4 * (48 + 8) + 3);
    search.predictorOnly = true;
    EXPECT_EQ(bench.search.estimateBlock(search).cost, MotionSearch::kOutOfReach);
  }
}

// A level's range, for once smaller than the planted shifts: a whole sample more on each side, then fractions.
TEST(MotionSearch, KeepsToTheRangeOfVectors) {
  constexpr MotionVectorRange kRange = {{-16, -12}, {15, 11}};
  const auto describe = [](const char* what, MotionVector mv) {
    return std::string(what) + " " + std::to_string(mv.x) + ", " + std::to_string(mv.y);
  };
  for (const SearchMode mode :
       {SearchMode::Full, SearchMode::Spiral, SearchMode::Log, SearchMode::Fast, SearchMode::Zonal}) {
    SearchBench bench({.m_eSearchMode = mode, .m_iSearchRange = 16}, LumaFilter::Standard, kRange);
    // The shifts leave the range in both directions, in x alone, in y alone and by a single
    // quarter; the last one lies inside. Since a search may not reach its target, only the range
    // is checked.
    for (const MotionVector shift : {MotionVector{21, -14}, {-31, 7}, {2, 24}, {-17, -13}, {13, 10}}) {
      bench.plant(shift);
      const MotionVector found = bench.search.estimateBlock({.reference = &bench.reference, .start = shift}).mv;
      EXPECT_TRUE(kRange.contains(found))
          << "mode " << static_cast<int>(mode) << describe(", planted", shift) << describe(", found", found);
    }
  }
  SearchBench bench({}, LumaFilter::Standard, kRange);
  for (const auto& [predictor, reachable] :
       {std::pair{MotionVector{15, 11}, true}, {{-16, -12}, true}, {{16, 0}, false}, {{0, -13}, false}}) {
    // The planted vector lies one quarter past the predictor both ways. From the corner 15, 11
    // this tempts the refinement to 16, 12, outside the range.
    bench.plant(predictor + MotionVector{1, 1});
    const SearchResult found =
        bench.search.estimateBlock({.reference = &bench.reference, .predictor = predictor, .predictorOnly = true});
    EXPECT_EQ(found.cost == MotionSearch::kOutOfReach, !reachable) << describe("predictor", predictor);
    EXPECT_TRUE(!reachable || kRange.contains(found.mv)) << describe("predictor", predictor);
  }
}

// Without a price on bits every position of a flat picture costs the same.
TEST(MotionSearch, KeepsTheFirstOfEqualPositions) {
  // Start 8, -4 is in quarter samples, and a range of 4 samples is 16 of them. A full search scans
  // from the top left corner of its window, -8, -20; the others begin at the start itself. A later
  // position has to be strictly cheaper to win.
  const std::pair<SearchMode, MotionVector> kCases[] = {{SearchMode::Full, {8 - 16, -4 - 16}},
                                                        {SearchMode::Spiral, {8, -4}},
                                                        {SearchMode::Log, {8, -4}},
                                                        {SearchMode::Zonal, {8, -4}}};
  for (const auto& [mode, first] : kCases) {
    SearchBench bench({.m_eSearchMode = mode, .m_iSearchRange = 4});
    bench.rdCost.setLambda(0);
    for (int y = 0; y < kFormat.height; ++y) std::fill_n(bench.reference[kLuma].row(y), kFormat.width, 100);
    bench.plant({});
    EXPECT_EQ(bench.search.estimateBlock({.reference = &bench.reference, .start = {8, -4}}).mv, first)
        << "mode " << static_cast<int>(mode);
  }
}

TEST(WeightEstimation, MatchesTheBrightnessWhereALegalWeightCan) {
  // With a denominator of 2^5, 32 means unchanged brightness: 102 / 100 * 32 = 32.64 rounds to 33.
  // A ratio of 130 / 32 would need 130, above the limit of 127, and a black reference has no
  // ratio, so both fall back to 32. Stride 0 reads the one sample four times.
  const struct {
    Sample source, reference;
    int weight;
  } kCases[] = {{50, 100, 16}, {101, 100, 32}, {102, 100, 33}, {130, 32, 32}, {50, 0, 32}};
  for (const auto& row : kCases)
    EXPECT_EQ(estimateWeight({&row.source, 0}, {&row.reference, 0}, {1, 4}, 5), row.weight);
}

TEST(WeightEstimation, OffsetsAreTruncatedAndLimited) {
  // The results fit a half added before truncation towards zero: 3 + 0.5 gives 3, but -3 + 0.5 =
  // -2.5 gives -2.
  const struct {
    Sample source, reference;
    int offset;
  } kCases[] = {{103, 100, 3}, {100, 103, -2}, {0, 200, -128}, {200, 0, 127}};
  for (const auto& row : kCases) EXPECT_EQ(estimateOffset({&row.source, 0}, {&row.reference, 0}, {1, 4}), row.offset);
}

TEST(WeightEstimation, DifferenceVarianceIgnoresBrightness) {
  // The differences to the brighter block are 50, 51, 50, 50. Those to the mirrored one average
  // zero but spread from -30 to 30, so comparing means would not tell them apart.
  const Sample ramp[] = {0, 10, 20, 30}, brighter[] = {50, 61, 70, 80}, mirrored[] = {30, 20, 10, 0};
  EXPECT_TRUE(isDifferenceVarianceLow({ramp, 2}, {brighter, 2}, {2, 2}));
  EXPECT_FALSE(isDifferenceVarianceLow({ramp, 2}, {mirrored, 2}, {2, 2}));
}

}  // namespace
}  // namespace quarvel
