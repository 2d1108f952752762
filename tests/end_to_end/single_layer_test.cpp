/*
 * Checks the coding of one layer in three ways. The rows of kRows go through the RoundTrip suite,
 * a stream joined to itself must decode to the frames of both halves, and streams that ffmpeg
 * makes with libx264 must decode in Ostrane to what ffmpeg's own decoder gives. The tables hold
 * settings only; the tests written out here make their sources and streams from them in an
 * Encoding of their own.
 */
#include "tests/end_to_end/encoding.h"

namespace quarvel {
namespace {

// Fixes the layer at a width of 96, so that a row states only what it varies.
Row avc(const std::string& name, const std::string& format, const std::string& keys = "", const TestVideo& video = {}) {
  return {.name = name, .layers = {"SourceWidth=96"}, .main = avcMode(format, keys), .video = video};
}

// Weighted prediction pays off where brightness changes from frame to frame, so the rows on
// weights use this video.
const TestVideo kFade = {.fade = true};
const std::string kFewFrames = "FramesToBeEncoded=4 ";

// Names become parts of gtest names: unique in the table, and only letters, digits and
// underscores. CountersWrap outlasts its counters: 4 bits hold 2^4 = 16 values, while 41 frames
// are one A picture and 20 pairs of P and b.
const Row kRows[] = {
    avc("PCavlc", "A0*n{P0}", "SymbolMode=0 FRExt=0"),
    avc("PThreeReferences", "A0*n{P0}", "MaxRefIdxActiveP=3"),
    avc("BCavlc8x8", "A0*n{P2b0b1}", "SymbolMode=0"),
    avc("BHierarchy", "A0*n{P3B1L1b0L2b2L2}",
        "DeltaLayer1Quant=3 DeltaLayer2Quant=4 MaxRefIdxActiveBL0=2 MaxRefIdxActiveBL1=2"),
    avc("BForwardOnly", "A0P1*n{B0}", "MaxRefIdxActiveBL0=2"),
    avc("PictureBeforeIdr", "A1p0*n{P0}"),
    avc("IntraMatricesLowQp", "A0*n{I0}", kFewFrames + "FRExt=2 BasisQP=7"),
    avc("CavlcLongLevels", "A0*n{P0}", kFewFrames + "SymbolMode=0 BasisQP=0", {.graded = true, .noise = 200}),
    avc("MarkingAndReordering", "A0P1*n{P0R-1MN1}"),
    avc("ReorderingBothLists", "A0*n{P1b0R-0R-1}", "MaxRefIdxActiveBL0=2"),
    avc("ExplicitWeights", "A0*n{P1b0}", "WeightedPrediction=1 WeightedBiprediction=1", kFade),
    avc("ImplicitWeights", "A0*n{P2b0b1}", "WeightedBiprediction=2", kFade),
    avc("FilterOffsets", "A0*n{P0}", "LoopFilterAlphaC0Offset=3 LoopFilterBetaOffset=-2"),
    avc("FilterOffAndNestingSei", "A0*n{P0}", kFewFrames + "LoopFilterDisable=1 NestingSEI=1 SceneInfo=1"),
    avc("CountersWrap", "A0*n{P1b0}", "Log2MaxFrameNum=4 Log2MaxPocLsb=4 FramesToBeEncoded=41"),
    avc("BlockSearchYuv", "A0*n{P1b0}",
        kFewFrames + "SearchMode=0 SearchFuncFullPel=3 SearchFuncSubPel=0 SearchRange=4"),
    avc("SpiralSearchBeyondPicture", "A0*n{P1b0}", kFewFrames + "SearchMode=1 SearchRange=48"),
    avc("LogSearchSse", "A0*n{P1b0}", kFewFrames + "SearchMode=2 SearchFuncFullPel=1 SearchFuncSubPel=1"),
    avc("FastSearchHadamard", "A0*n{P1b0}", kFewFrames + "SearchMode=3 SearchFuncFullPel=2"),
};
INSTANTIATE_TEST_SUITE_P(SingleLayer, RoundTrip, testing::ValuesIn(kRows), testing::PrintToStringParamName());

// Streams coded in pieces are joined by cat: the second IDR picture must not drop what the first piece left to output.
TEST(SingleLayer, JoinedStreamsDecodeToAllTheirFrames) {
  const Encoding encoding({.main = avcMode("A0*n{P2b0b1}")});
  const Bytes stream = encoding.encode();
  const Bytes joined = stream + stream;
  // A frame lost or repeated at the seam makes the decoded video differ from this.
  const Bytes twice = encoding.getRecon(0) + encoding.getRecon(0);
  EXPECT_TRUE(isSameVideo(encoding.decode(joined), twice, encoding.getFormat(0))) << "Ostrane";
  // The skip comes after the first check, so that Ostrane is tested without ffmpeg too; a failure
  // recorded above still counts.
  if (encoding.run("command -v ffmpeg").status != 0) GTEST_SKIP() << "ffmpeg is absent: only Ostrane decoded";
  EXPECT_TRUE(isSameVideo(encoding.decodeWithFfmpeg(joined), twice, encoding.getFormat(0))) << "ffmpeg";
}

// Streams of ffmpeg's encoder reach what Kelvorn never writes.
struct ForeignRow {
  std::string name;
  // Appended to the common x264 options, parted by colons. A key given again replaces the earlier
  // value: CavlcMbaff runs at qp=12, not 24.
  std::string settings;
  TestVideo video = {};
  std::string fieldOrder = "tff";  // of the source fields, for ffmpeg's setfield filter
};

void PrintTo(const ForeignRow& row, std::ostream* stream) { *stream << row.name; }

const TestVideo kInterlaced = {.interlaced = true, .noise = 4};

const ForeignRow kForeignRows[] = {
    {"Baseline", "cabac=0:bframes=0:8x8dct=0:weightp=0"},
    {"CavlcMbaff", "cabac=0:tff=1:qp=12", kInterlaced},
    {"InitIdc0Mbaff", "cabac-idc=0:tff=1:qp=10", kInterlaced},
    {"InitIdc1Mbaff", "cabac-idc=1:tff=1:qp=10", kInterlaced},
    {"InitIdc2Mbaff", "cabac-idc=2:tff=1:qp=10", kInterlaced},
    // Bottom field first, the top field of an IDR frame counts 1; temporal direct and implicit weights measure from it.
    {"BottomFirstTemporalDirect", "bff=1:direct=temporal:weightb=0", kInterlaced, "bff"},
    {"BottomFirstImplicitWeights", "bff=1:direct=spatial:weightb=1", kInterlaced, "bff"},
    {"InitIdc1", "cabac-idc=1:qp=30"},
    {"InitIdc2", "cabac-idc=2:qp=30"},
    {"TemporalDirect", "direct=temporal"},
    {"Weights", "weightp=2", kFade},
    {"SlicesAndIdrPictures", "slices=3:keyint=5:constrained-intra=1"},
    {"FilterAndChromaOffsets", "deblock=-2,3:chroma-qp-offset=4"},
    {"ScalingLists", "cqm4=9,11,13,15,17,19,21,23,25,27,29,31,33,35,37,39"},
    {"PcmCavlc", "qp=8:cabac=0", {.noise = 100}},
    {"PcmCabac", "qp=8", {.noise = 100}},
    // A constant rate fills what the pictures leave of it with filler data.
    {"ConstantRateFillerData", "nal-hrd=cbr:bitrate=3000:vbv-maxrate=3000:vbv-bufsize=600"},
};

class ForeignStream : public testing::TestWithParam<ForeignRow> {};

TEST_P(ForeignStream, DecodesAsInFfmpeg) {
  // Only the source and the folder of this object are used, not its encoder. Both sides are 96 to
  // match the raw size that ffmpeg is told.
  const Encoding files({.layers = {"SourceWidth=96 SourceHeight=96"}, .video = GetParam().video});
  // The setfield filter marks the field order and leaves the samples alone.
  files.succeed("ffmpeg -v error -f rawvideo -s 96x96 -i source0.yuv -vf setfield=" + GetParam().fieldOrder +
                " -c:v libx264 -threads 1 -preset slower -tune psnr -x264-params level=3.1:ref=4:qp=24:" +
                GetParam().settings + " foreign.264");
  const Bytes stream = removeVui(files.read("foreign.264"));
  keepStream(stream);
  // x264 is lossy here, so the expected video is ffmpeg's decoding of the same bytes, not the
  // source.
  EXPECT_TRUE(isSameVideo(files.decode(stream), files.decodeWithFfmpeg(stream), files.getFormat(0)));
}

INSTANTIATE_TEST_SUITE_P(SingleLayer, ForeignStream, testing::ValuesIn(kForeignRows),
                         testing::PrintToStringParamName());

}  // namespace
}  // namespace quarvel
