/*
 * Checks that streams still decode well when their refinement is cut short, either by shortening
 * units here or by giving the encoder a target rate. The rate tests work in two passes on one
 * Encoding: a run with -anafgs names rates.txt, and a later run with -encfgs reads it along with
 * the target, so the order matters. Some tests then drop the units marked discardable and check
 * what the layer above still needs.
 */
#include <algorithm>

#include "tests/end_to_end/encoding.h"

// Refinement that ends before its slices do: cut by an extractor, or stopped by the encoder.

namespace quarvel {
namespace {

// A slice that the encoder stops has no end mark, so a decoder may read its last symbols differently.
void expectClose(const Encoding& encoding, const Bytes& stream) {
  // Compares quality instead of samples, with a tolerance of 0.5 dB. getRecon is not told which
  // stream is meant, so call this before the same Encoding encodes anything else.
  const int top = encoding.getTop();
  EXPECT_NEAR(encoding.getPsnr(encoding.decode(stream), top), encoding.getPsnr(encoding.getRecon(top), top), 0.5);
}

// In kbit/s, of the usual 11 frames at 30 Hz.
double rateOf(const Bytes& stream) { return static_cast<double>(stream.size()) * 8 / 1000 * 30 / 11; }

// The type is tested first because only units of type 20 and up are taken to carry this flag in
// their fourth byte; in other units that byte holds something else.
bool isDiscardable(const StreamUnit& unit) { return unit.type >= 20 && (unit.data[3] & 0x20); }

class CutRefinement : public testing::TestWithParam<Row> {};

// Walks from no refinement at all to nearly all of level 2. While level 1 is being cut, level 2
// stays whole; once level 2 is cut, level 1 is whole again, because each step starts from a fresh
// copy of the units.
TEST_P(CutRefinement, ImprovesWithTheBytesKept) {
  const Encoding encoding(GetParam());
  const int top = encoding.getTop();
  const std::vector<StreamUnit> whole = splitUnits(encoding.encode());
  std::vector<double> curve;
  for (const int level : {1, 2}) {
    for (const double share : {0.0, 0.3, 0.6, 0.9}) {
      // Higher levels stay in the stream: the decoder has to ignore them.
      std::vector<StreamUnit> units = whole;
      // A unit of 200 bytes keeps 60 at a share of 0.3. The minimum of five bytes leaves the
      // unit's header in place even at a share of 0.
      for (StreamUnit& unit : units)
        if (unit.getLayer() == std::pair(top, level))
          unit.data.resize(std::max(5, static_cast<int>(share * unit.data.size())));
      const Bytes video = encoding.decode(joinUnits(units));
      ASSERT_EQ(video.size(), encoding.getRecon(top).size());
      curve.push_back(encoding.getPsnr(video, top));
    }
  }
  EXPECT_TRUE(std::ranges::is_sorted(curve)) << testing::PrintToString(curve);
  // The sorted check accepts equal neighbours, so a curve that never rises would pass it. This
  // demands a real gain, more than 3 dB from first to last.
  EXPECT_GT(curve.back(), curve.front() + 3);
}

// Rows need two refinement levels in their top layer, since the test cuts levels 1 and 2 of that
// layer.
INSTANTIATE_TEST_SUITE_P(Refinement, CutRefinement,
                         testing::Values(Row{"Cabac", {"QP=36 NumFGSLayers=2 FRExt=1"}},
                                         Row{"Cavlc", {"QP=36 NumFGSLayers=2 FRExt=1"}, "", "-vlc"},
                                         Row{"Fragments", {"QP=36 NumFGSLayers=2 FGSGroupingSize=8"}, "", "-pd 1"},
                                         Row{"UpperLayer", {"", kDyadic + "QP=36 NumFGSLayers=2"}}),
                         testing::PrintToStringParamName());

TEST(RefinementRate, FractionOfALevelLiesBetweenTheWholeOnes) {
  std::vector<size_t> sizes;
  for (const std::string levels : {"1", "1.5", "2"}) {
    const Encoding encoding({"", {"QP=36 FGSGroupingSize=4 NumFGSLayers=" + levels}, "", "-pd 1"});
    const Bytes stream = encoding.encode();
    expectClose(encoding, stream);
    sizes.push_back(stream.size());
  }
  EXPECT_LT(sizes[0], sizes[1]);
  EXPECT_LT(sizes[1], sizes[2]);
}

TEST(RefinementRate, TargetIsMet) {
  for (const std::string keys : {"", "NumSlicGrpMns1=1 SlcGrpMapType=1"}) {
    const Encoding encoding({"", {"SourceWidth=128 SourceHeight=128 QP=34 " + keys}});
    // An analysis run of 40000 bytes is 40000 * 8 / 1000 * 30 / 11 = 872.7 kbit/s, which makes the
    // target 523.6.
    const double target = 0.6 * rateOf(encoding.encode("-anafgs 0 2 rates.txt"));
    const Bytes stream = encoding.encode("-encfgs 0 " + std::to_string(target) + " rates.txt");
    expectClose(encoding, stream);
    EXPECT_NEAR(rateOf(stream) / target, 1, 0.1) << keys;
  }
}

TEST(RefinementRate, TargetsOutOfReachWarnAndBadFilesFail) {
  const Encoding encoding({"", {"QP=34"}});
  encoding.encode("-anafgs 0 1 rates.txt");
  EXPECT_TRUE(encoding.tryEncode("-encfgs 0 1 rates.txt").mentions("Layer 0 bitrate overflow (only base layer coded)"));
  // Read before the next run can replace the file.
  const Bytes unrefined = encoding.read("stream.264");
  EXPECT_TRUE(unrefined == encoding.encode()) << "a layer that gets no refinement must not announce any";
  EXPECT_TRUE(encoding.tryEncode("-encfgs 0 9000 rates.txt").mentions("Layer 0 bitrate underflow"));
  EXPECT_TRUE(encoding.tryEncode("-encfgs 0 100 none.txt").mentions("Error: FGS failed 'none.txt' couldn't be Opened"));
  for (const Bytes content : {"1000\t500\t600", "1000\t5000\t6000\n"}) {
    encoding.write("short.txt", content);
    EXPECT_EQ(encoding.tryEncode("-encfgs 0 100 short.txt").status, -1) << content;
  }
}

TEST(RefinementRate, LayerAboveNeedsOnlyTheFirstFragment) {
  for (const std::string coder : {" -cabac", " -vlc"}) {
    const Encoding encoding({"", {"QP=36 FGSMotion=1", kDyadic}, "", coder});
    const auto isLower = [](const StreamUnit& unit) { return unit.dependencyId == 0; };
    const std::string analysis = "-anafgs 0 2 rates.txt";
    // Only the units of layer 0 are measured, because the target given to -ds applies to that
    // layer alone.
    const double target = 0.6 * rateOf(keepUnits(encoding.encode(analysis), isLower));
    const Bytes stream = encoding.encode(analysis + " -ds 0 " + std::to_string(target));

    const Bytes needed = keepUnits(stream, [](const StreamUnit& unit) { return !isDiscardable(unit); });
    EXPECT_NEAR(rateOf(keepUnits(needed, isLower)) / target, 1, 0.15) << coder;
    // Exact equality: the discardable units may not change a single sample of the layer above.
    EXPECT_EQ(encoding.decode(needed), encoding.decode(stream)) << coder;
    expectClose(encoding, needed);
    EXPECT_TRUE(isSameVideo(encoding.decode(keepUnits(stream, isLower)), encoding.getRecon(0), encoding.getFormat(0)))
        << "both fragments joined," << coder;
  }
}

TEST(RefinementRate, LayerAboveNeedsNoRefinementWhenItsRateIsTooLow) {
  const Encoding encoding({"", {"QP=36", kDyadic}});
  const auto isLower = [](const StreamUnit& unit) { return unit.dependencyId == 0; };
  const double target = 0.6 * rateOf(keepUnits(encoding.encode("-anafgs 0 2 rates.txt"), isLower));
  const Bytes stream = encoding.encode("-encfgs 0 " + std::to_string(target) + " rates.txt -ds 0 1");

  const auto isRefinement = [](const StreamUnit& unit) { return unit.getLayer() == std::pair(0, 1); };
  const Bytes needed = keepUnits(stream, [](const StreamUnit& unit) { return !isDiscardable(unit); });
  // Without this check, the next one would also pass for a stream that has no refinement to drop.
  EXPECT_TRUE(std::ranges::any_of(splitUnits(stream), isRefinement));
  EXPECT_TRUE(std::ranges::none_of(splitUnits(needed), isRefinement));
  EXPECT_TRUE(isSameVideo(encoding.decode(needed), encoding.getRecon(1), encoding.getFormat(1)));
}

}  // namespace
}  // namespace quarvel
