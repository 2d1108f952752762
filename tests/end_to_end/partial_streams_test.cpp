// What the decoder makes of streams that have lost or gained units, without concealment.

#include <gtest/gtest.h>

#include "tests/end_to_end/encoding.h"
#include "tests/end_to_end/nal_units.h"

namespace quarvel {
namespace {

bool isSlice(const StreamUnit& unit) { return unit.type == 1 || unit.type == 5 || unit.type >= 20; }

// The frames of the top layer's reconstruction from `first` on.
Bytes getReconFrom(const Encoding& encoding, int first) {
  const Bytes recon = encoding.getRecon(encoding.getTop());
  return recon.substr(first * splitFrames(recon, encoding.getFormat(encoding.getTop())).front().size());
}

TEST(PartialStreams, KeyPicturesStopTheDriftOfDroppedQualityLevels) {
  const Encoding encoding({.layers = {"QP=36", kFiner + "QP=30", kFiner},
                           .main = "CgsSnrRefinement=1 EncodeKeyPictures=1 FramesToBeEncoded=13"});
  // Access units 1 to 4 are the first group, frames 1 to 4.
  const Bytes thin = keepUnits(encoding.encode(), [](const StreamUnit& unit) {
    return unit.accessUnit > 4 || unit.qualityLevel <= unit.accessUnit % 2 || !isSlice(unit);
  });
  const Bytes video = encoding.decode(thin), expected = getReconFrom(encoding, 8);
  ASSERT_EQ(video.size(), encoding.getRecon(2).size());
  EXPECT_NE(video, encoding.getRecon(2));
  EXPECT_TRUE(isSameVideo(video.substr(video.size() - expected.size()), expected, encoding.getFormat(2)));
}

TEST(PartialStreams, ALostSliceFailsUnlessItsRedundantCopyArrives) {
  for (const bool redundant : {false, true}) {
    const std::string groups = "NumSlicGrpMns1=1 SlcGrpMapType=1 ";
    const Encoding encoding({.layers = {"", kDyadic + groups + (redundant ? "UseRedundantSlc=1" : "")}});
    std::vector<StreamUnit> units = splitUnits(encoding.encode());
    units.erase(std::ranges::find(units, 20, &StreamUnit::type));
    encoding.write("lossy.264", joinUnits(units));
    const Outcome outcome = encoding.run("Ostrane lossy.264 decoded.yuv");
    EXPECT_EQ(outcome.status, redundant ? 0 : -5);
    EXPECT_TRUE(redundant ? encoding.read("decoded.yuv") == encoding.getRecon(1) : outcome.mentions("lacks"));
  }
}

// Only a joined stream starts again with the same IDR picture, and with its lowest layer: two IDR access units in a
// row differ in idr_pic_id, and where quality levels share the layer, the copy comes inside its own access unit. Each
// field of a layer has an access unit of its own, so a frame of fields may come again whole after its second field.
TEST(PartialStreams, ASliceThatArrivesTwiceIsDecodedOnce) {
  const Row dyadic = {.layers = {"", kDyadic}};
  const Row qualityLevels = {.layers = {"QP=36", "InterLayerPred=2 QP=31", "InterLayerPred=2 QP=26"},
                             .main = "CgsSnrRefinement=1 EncodeKeyPictures=1 MGSControl=2 GOPSize=8"};
  const Row fields = {
      .layers = {"", kDyadic + "Paff=1 MbAff=0"}, .main = "FramesToBeEncoded=9", .video = {.interlaced = true}};
  constexpr int kFirstFrame = 0;  // every slice of access unit 0, after them
  const struct {
    const Row& row;
    std::vector<int> types;
  } cases[] = {{dyadic, {5, 21, 20}}, {qualityLevels, {5}}, {fields, {kFirstFrame}}};
  for (const auto& test : cases) {
    const Encoding encoding(test.row);
    const std::vector<StreamUnit> stream = splitUnits(encoding.encode());
    const int top = encoding.getTop();
    for (const int type : test.types) {
      std::vector<StreamUnit> units = stream;
      if (type == kFirstFrame) {
        const auto isOfFirst = [](const StreamUnit& unit) { return unit.accessUnit == 0; };
        const auto first = std::ranges::find_if(units, isOfFirst);
        const auto end = std::find_if_not(first, units.end(), isOfFirst);
        const std::vector<StreamUnit> frame(first, end);
        units.insert(end, frame.begin(), frame.end());
      } else {
        const auto slice = std::ranges::find(units, type, &StreamUnit::type);
        units.insert(slice + 1, *slice);
      }
      EXPECT_TRUE(isSameVideo(encoding.decode(joinUnits(units)), encoding.getRecon(top), encoding.getFormat(top)))
          << top + 1 << " layers, "
          << (type == kFirstFrame ? "the first frame" : "NAL unit type " + std::to_string(type));
    }
  }
}

// A stream joined after an end of stream or of sequence begins again with its parameter sets and an IDR access unit.
// A start code directly followed by another holds nothing.
TEST(PartialStreams, DecodingGoesOnPastAnEndOfStreamUnitAndAnEmptyUnit) {
  const Encoding encoding({.layers = {"", kDyadic}, .main = "FramesToBeEncoded=3"});
  const Bytes stream = encoding.encode(), recon = encoding.getRecon(1);
  std::vector<StreamUnit> spaced;
  for (const StreamUnit& unit : splitUnits(stream)) spaced.insert(spaced.end(), {{}, unit});
  const struct {
    std::string name;
    Bytes stream;
    Bytes video;
    std::string outputEnd;
  } cases[] = {
      {"end of stream at the end", stream + joinUnits({{.data = "\x0B"}}), recon,
       "end of stream\n\n 3 frames decoded\n"},
      {"joined after an end of stream", stream + joinUnits({{.data = "\x0B"}}) + stream, recon + recon,
       "\n 6 frames decoded\n"},
      {"joined after an end of sequence", stream + joinUnits({{.data = "\x0A"}}) + stream, recon + recon,
       "\n 6 frames decoded\n"},
      {"empty units before every unit", joinUnits(spaced), recon, "\n 3 frames decoded\n"},
  };
  for (const auto& test : cases) {
    encoding.write("edited.264", test.stream);
    EXPECT_TRUE(encoding.succeed("Ostrane edited.264 decoded.yuv").ends_with(test.outputEnd)) << test.name;
    EXPECT_TRUE(isSameVideo(encoding.read("decoded.yuv"), test.video, encoding.getFormat(1))) << test.name;
  }
}

TEST(PartialStreams, ALayerKeepsItsSize) {
  const Encoding small({.main = "FramesToBeEncoded=1"});
  const Encoding large({.layers = {"SourceWidth=128"}, .main = "FramesToBeEncoded=1"});
  const Bytes stream = small.encode();
  EXPECT_EQ(small.decode(stream + stream), small.getRecon(0) + small.getRecon(0));
  small.write("mixed.264", stream + large.encode());
  EXPECT_EQ(small.run("Ostrane mixed.264 decoded.yuv").status, -5);
}

}  // namespace
}  // namespace quarvel
