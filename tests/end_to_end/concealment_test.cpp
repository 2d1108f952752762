/*
 * Encodes streams, removes chosen units, decodes the rest with the -ec option and compares the
 * output with the encoder's reconstruction. Undamaged streams come first: they must decode exactly
 * as they were coded. The loss tests share expectConcealed, which takes a Loss for the access
 * units hit and the frames that may suffer, and a filter for the units that go missing there. The
 * last test reads the counts that the decoder prints instead of its video.
 */
#include <set>

#include "tests/end_to_end/encoding.h"

namespace quarvel {
namespace {

// Frame 0, then three groups of 8: access units 1 to 8, 9 to 16 and 17 to 24. A loss in the second
// group thus has whole pictures before it and a group after it that may inherit the harm.
const std::string kThreeGroups = "GOPSize=8 FramesToBeEncoded=25";

std::string concealing(int mode) { return "-ec " + std::to_string(mode); }

// Nothing is lost here, so a gap that the coding itself leaves must not be taken for a loss. In
// ShortLastGroup, for instance, 13 frames are frame 0, a group of 8 and only 4 more.
TEST(Concealment, LeavesAWholeStreamAlone) {
  const Row rows[] = {
      {"ShortLastGroup", {"", kDyadic}, "GOPSize=8 FramesToBeEncoded=13"},
      {"HalfRateBase", {"FrameRateIn=15 FrameRateOut=15", kDyadic}, "GOPSize=8 FramesToBeEncoded=15"},
      {"HalfRateOutput", {"FrameRateOut=15"}, "GOPSize=8 FramesToBeEncoded=21"},
      {"FrameNumWraps", {"SourceWidth=16 SourceHeight=16"}, "GOPSize=2 FramesToBeEncoded=1040"},
      {"IdrPeriod", {"IDRPeriod=4"}},
      {"Fields", {"Paff=2"}},
      {"SliceGroups", {"NumSlicGrpMns1=1 SlcGrpMapType=1"}},
      {"QualityLayers", {"", kDyadic, kDyadic + "QP=24"}, "CgsSnrRefinement=1"},
      {"AvcMode", {""}, avcMode("A0*n{P2b0b1}"), ""},
  };
  for (const Row& row : rows) {
    const Encoding encoding(row);
    const int top = encoding.getTop();
    const Bytes decoded = encoding.decode(encoding.encode(), concealing(2));
    EXPECT_TRUE(isSameVideo(decoded, encoding.getRecon(top), encoding.getFormat(top))) << row.name;
  }
}

// It takes layer 0 for a plain AVC layer, and says so where that leaves something out.
TEST(Concealment, NamesTheQualityLevelsOfLayer0ThatItLeavesOut) {
  const std::pair<Row, std::string> cases[] = {
      {{"QualityLevelsOfLayer0", {"", kFiner, kFiner + "QP=18"}, "CgsSnrRefinement=1 FramesToBeEncoded=9"},
       "-ec decodes no quality level above 0 of layer 0: 18 units passed over\n"},
      {{"QualityLevelsOfLayer1", {"", kDyadic, kDyadic + "QP=24"}, "CgsSnrRefinement=1 FramesToBeEncoded=9"}, ""},
  };
  for (const auto& [row, message] : cases) {
    const Encoding encoding(row);
    encoding.encode();
    const Outcome outcome = encoding.run("Ostrane stream.264 decoded.yuv " + concealing(2));
    EXPECT_EQ(outcome.status, 0) << row.name;
    EXPECT_EQ(outcome.errors, message) << row.name;
    // A message means that the quality levels were passed over, so the output has to match layer 0
    // instead of the highest layer.
    const int output = message.empty() ? encoding.getTop() : 0;
    EXPECT_TRUE(isSameVideo(encoding.read("decoded.yuv"), encoding.getRecon(output), encoding.getFormat(output)))
        << row.name;
  }
}

struct Loss {
  std::set<int> accessUnits;  // in coding order: the second group is 9 to 16, frames 16, 12, 10, 14, 9, 11, 13, 15
  // Frames count in output order, unlike the access units above, and both ends of the range are
  // included.
  int firstHarmedFrame;
  int lastHarmedFrame;
};

using UnitFilter = std::function<bool(const StreamUnit&)>;

// A unit goes missing only if its access unit is in the loss and isLost picks it. The number of
// frames must still be that of the whole stream, since each frame is compared with the one at the
// same index.
void expectConcealed(const Encoding& encoding, const Bytes& stream, const Loss& loss, const UnitFilter& isLost,
                     int mode) {
  constexpr double kLowestPsnr = 15;
  const VideoFormat format = encoding.getFormat(encoding.getTop());
  const Bytes lossy = keepUnits(
      stream, [&](const StreamUnit& unit) { return !loss.accessUnits.contains(unit.accessUnit) || !isLost(unit); });
  const std::vector<Bytes> frames = splitFrames(encoding.decode(lossy, concealing(mode)), format);
  const std::vector<Bytes> expected = splitFrames(encoding.getRecon(encoding.getTop()), format);
  ASSERT_EQ(frames.size(), expected.size());
  for (int frame = 0; frame < std::ssize(frames); ++frame) {
    // Outside the range a frame must match exactly, which shows that the harm did not spread.
    // Inside it, a resemblance above the PSNR floor is enough.
    if (frame < loss.firstHarmedFrame || frame > loss.lastHarmedFrame) {
      EXPECT_TRUE(isSameVideo(frames[frame], expected[frame], format)) << "frame " << frame;
    } else {
      EXPECT_GT(meanLumaPsnr(frames[frame], expected[frame], format), kLowestPsnr) << "frame " << frame;
    }
  }
}

TEST(Concealment, ReplacesLostPicturesAndHarmsOnlyThoseThatPredictFromThem) {
  // Access unit 15 is frame 13, from which no other frame predicts. Access unit 12 is frame 14,
  // which takes 13 and 15 with it. Access unit 9 is frame 16, on which the rest of its group and
  // the whole next group depend, hence 9 to 24.
  const Loss losses[] = {{{15}, 13, 13}, {{12}, 13, 15}, {{10, 11, 12, 13}, 9, 15}, {{9}, 9, 24}, {{16, 17}, 15, 24}};
  for (const std::vector<std::string>& layers : {std::vector<std::string>{""}, {"", kDyadic}, {"", kFiner}}) {
    const Encoding encoding({"", layers, kThreeGroups});
    const Bytes stream = encoding.encode();
    for (const Loss& loss : losses) {
      // The loss takes this layer and those above it: from 0 the whole picture is gone, from 1 the
      // base layer still arrives.
      for (int fromLayer = 0; fromLayer <= encoding.getTop(); ++fromLayer) {
        for (int mode = 1; mode <= 3; ++mode) {
          SCOPED_TRACE(testing::PrintToString(std::tuple(layers, loss.accessUnits, fromLayer, mode)));
          expectConcealed(
              encoding, stream, loss, [=](const StreamUnit& unit) { return unit.dependencyId >= fromLayer; }, mode);
        }
      }
    }
  }
}

TEST(Concealment, ReplacesAPictureOfWhichSomeUnitsArrive) {
  const Encoding encoding({"", {"", kDyadic, kDyadic + "QP=24"}, kThreeGroups + " CgsSnrRefinement=1"});
  const Bytes stream = encoding.encode();
  const Loss loss{{12}, 13, 15};
  constexpr int kAvcSlice = 1;
  const auto isAvcSlice = [](const StreamUnit& unit) { return unit.type == kAvcSlice; };  // its prefix unit arrives
  // Dependency 1 at quality 0 is lost, while the quality level that refines it still arrives.
  const auto isLowerQuality = [](const StreamUnit& unit) { return unit.getLayer() == std::pair(1, 0); };
  for (const UnitFilter& isLost : {UnitFilter(isAvcSlice), UnitFilter(isLowerQuality)}) {
    for (int mode = 1; mode <= 3; ++mode) expectConcealed(encoding, stream, loss, isLost, mode);
  }
}

TEST(Concealment, TheSummaryCountsTheConcealedPicturesOfEachLayer) {
  const Encoding encoding({"", {"", kDyadic}, kThreeGroups});
  const Bytes stream = encoding.encode();
  // Access unit 12 alone is hit, and only the picture lost there counts, not its harmed
  // neighbours. From 2 upwards there is no layer to lose, so the line about concealment must be
  // absent.
  const std::pair<int, std::string> cases[] = {
      {0, "\n 25 frames decoded\n concealed pictures: 1 of layer 0, 1 of layer 1\n"},
      {1, "\n 25 frames decoded\n concealed pictures: 1 of layer 1\n"},
      {2, "\n 25 frames decoded\n"},
  };
  for (const auto& [lostFrom, summary] : cases) {
    const int fromLayer = lostFrom;
    encoding.write("lossy.264", keepUnits(stream, [&](const StreamUnit& unit) {
                     return unit.accessUnit != 12 || unit.dependencyId < fromLayer;
                   }));
    EXPECT_TRUE(encoding.succeed("Ostrane lossy.264 decoded.yuv " + concealing(1)).ends_with(summary)) << fromLayer;
  }
}

}  // namespace
}  // namespace quarvel
