/*
 * Encodes small test videos and checks the reference frames and levels that the encoder announces
 * in its sequence parameter sets. Encoded streams pass through readSequenceSets, and the parsed
 * sets are then held against a level's buffer limit or against a list of expected levels. The
 * group streams are also decoded and compared with the encoder's own reconstruction, with ffmpeg
 * as a second decoder where it is installed. Configurations that fit no buffer or level take
 * another path: the run has to fail with a fixed status and message, and leave the directory
 * listing as it was.
 */
#include <algorithm>
#include <cstdlib>
#include <map>

#include "common/syntax/seq_parameter_set.h"
#include "decoder/bitstream/nal_unit_reader.h"
#include "tests/end_to_end/encoding.h"

namespace quarvel {
namespace {

constexpr int kBadConfiguration = -3;

// MaxDpbFrames of clause A.3.1: Min(MaxDpbMbs / (PicWidthInMbs * FrameHeightInMbs), 16), with MaxDpbMbs of Table A-1.
int getMaxDpbFrames(const SeqParameterSet& sps) {
  // Keys are level_idc, ten times the level number. The lookup by at() throws for a level outside
  // the table, so an unexpected level fails the test instead of getting a made-up limit.
  const std::map<int, int> maxDpbMbs = {{10, 396},   {11, 900},   {12, 2376},  {13, 2376},   {20, 2376},
                                        {21, 4752},  {22, 8100},  {30, 8100},  {31, 18000},  {32, 20480},
                                        {40, 32768}, {41, 32768}, {42, 34816}, {50, 110400}, {51, 184320}};
  constexpr int kMaxDpbFrames = 16;
  // The integer division rounds down, as the clause requires. A 352x288 frame has 396 macroblocks,
  // so level 1.3 gives 2376 / 396 = 6 frames, while level 3 gives 8100 / 396 = 20, which is capped
  // to 16.
  return std::min(maxDpbMbs.at(sps.level_idc) / sps.getFrameSizeInMbs(), kMaxDpbFrames);
}

// Returns the sets in stream order and keeps repeated ones, so a caller that compares the whole
// list also notices a missing or extra set.
std::vector<SeqParameterSet> readSequenceSets(const Bytes& stream) {
  std::vector<SeqParameterSet> sets;
  for (const StreamUnit& unit : splitUnits(stream)) {
    if (unit.type != static_cast<int>(NalUnitType::Sps)) continue;
    const auto* bytes = reinterpret_cast<const uint8_t*>(unit.data.data());
    NalUnit nal;
    // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. A failure is
    // recorded and the loop goes on, so callers have to look at HasFailure themselves.
    EXPECT_EQ(readNalUnit({bytes, unit.data.size()}, nal), ResultCode::Ok);
    // The element is added before it is parsed, so a set that fails to parse still stays in the
    // result, perhaps half filled.
    EXPECT_EQ(nal.readPayload([&](HeaderSyntaxReader& reader) { return sets.emplace_back().read(reader); }),
              ResultCode::Ok);
  }
  return sets;
}

bool hasFfmpeg() { return std::system("command -v ffmpeg > /dev/null") == 0; }

// Groups of 32 and 64 frames at rates at which fewer than 16 references are in use at once. Each stream ends in a
// group without a key picture, which holds the references of the group before it as well.
const Row kRows[] = {
    {"Gop32", {"FRExt=1 FrameRateOut=15"}, "GOPSize=32 FramesToBeEncoded=80"},
    {"Gop32LongLastGroup", {"FrameRateOut=15 PAFF=1"}, "GOPSize=32 FramesToBeEncoded=64"},
    {"Gop64", {"FrameRateOut=7.5"}, "GOPSize=64 FramesToBeEncoded=150"},
    {"Gop64TwoLayers", {"FrameRateOut=7.5", kDyadic + "FrameRateOut=7.5"}, "GOPSize=64 FramesToBeEncoded=140"},
};

// Shares its name with a plain TEST below. The two do not clash, because the instantiated suite is
// registered as Groups/References.
class References : public testing::TestWithParam<Row> {};

TEST_P(References, StayWithinTheLevelAndDecodeExactly) {
  const Encoding encoding(GetParam());
  const Bytes stream = encoding.encode();
  for (const SeqParameterSet& sps : readSequenceSets(stream)) {
    EXPECT_LE(sps.num_ref_frames, getMaxDpbFrames(sps))
        << "SPS " << sps.seq_parameter_set_id << " at level " << sps.level_idc;
  }
  // Failed expectations do not stop a test, so this skips the decoding once the headers are known
  // to be wrong.
  if (HasFailure()) return;
  if (!hasFfmpeg()) {
    // The comparison has to come before GTEST_SKIP, which returns from the test. A mismatch
    // recorded here still counts as a failure, not as a skip.
    EXPECT_TRUE(isSameVideo(encoding.decode(stream), encoding.getRecon(encoding.getTop()),
                            encoding.getFormat(encoding.getTop())));
    GTEST_SKIP() << "ffmpeg is not installed: the base layer was not tried in another decoder";
  }
  expectRoundTrip(encoding, stream);
}
INSTANTIATE_TEST_SUITE_P(Groups, References, testing::ValuesIn(kRows), testing::PrintToStringParamName());

// Groups of 4 frames: a layer holds 4 references. H.264 Table A-4 allows interlace from level 2.1 to 4.1 only.
TEST(Levels, EachLayerTakesTheLowestLevelThatHoldsIt) {
  struct Case {
    Row row;
    std::vector<int> levels;  // by SPS
  };
  const std::string cif = "SourceWidth=352 SourceHeight=288 ";
  // At 30 Hz a 352x288 layer needs 396 * 30 = 11880 macroblocks a second, exactly the limit of
  // level 1.3. Level 1.2 would have room for the 4 references, so the rate decides. The 176x144
  // layer needs 99 * 30 = 2970, above the 1485 of level 1 and within the 3000 of level 1.1.
  const Case cases[] = {
      {{"Progressive", {cif}, "FramesToBeEncoded=2"}, {13}},
      {{"MbAff", {cif + "MbAff=1"}, "FramesToBeEncoded=2"}, {21}},
      {{"Paff", {cif + "Paff=1"}, "FramesToBeEncoded=2"}, {21}},
      {{"MbAffOverProgressive",
        {"SourceWidth=176 SourceHeight=144", cif + "InterLayerPred=2 MbAff=1"},
        "FramesToBeEncoded=2"},
       {11, 21}},
      // 504000 macroblocks a second: more than the 245760 of level 4.1, less than the 522240 of 4.2.
      {{"Progressive720p140",
        {"SourceWidth=1280 SourceHeight=720 FrameRateIn=140 FrameRateOut=140"},
        "FrameRate=140 FramesToBeEncoded=2"},
       {42}},
  };
  for (const Case& test : cases) {
    const Encoding encoding(test.row);
    std::vector<int> levels;
    for (const SeqParameterSet& sps : readSequenceSets(encoding.encode())) levels.push_back(sps.level_idc);
    EXPECT_EQ(levels, test.levels) << test.row.name;
  }
}

TEST(References, MoreThanTheBufferHoldsAreRefusedBeforeAnyFileIsCreated) {
  struct Case {
    Row row;
    // Part of the expected output. Where it ends in a line break, it also proves that no further
    // key is suggested after the last one.
    std::string message;
  };
  // Sizes count macroblocks of 16x16: 1376x768 is 86 * 48 = 4128, and eight such frames are 33024,
  // just above 32768. The limit on a side is the square root of 8 * MaxFS, for level 4.1 that of
  // 65536, or 256.
  const Case cases[] = {
      {{"FullRate32", {""}, "GOPSize=32 FramesToBeEncoded=40"},
       "Layer 0 would hold 17 reference frames and a picture for output at once"},
      {{"HalfRate64", {"FrameRateOut=7.5", kDyadic + "FrameRateOut=15"}, "GOPSize=64 FramesToBeEncoded=70"},
       "Layer 1 would hold 17 reference frames and a picture for output at once"},
      {{"IdrPeriod32", {"IDRPeriod=32"}, "GOPSize=32 FramesToBeEncoded=40"},
       "Layer 0 would hold 16 reference frames and a picture for output at once"},
      {{"RefinedBaseMode1", {"NumFGSLayers=1 FrameRateOut=15"}, "GOPSize=32 FramesToBeEncoded=40"},
       "A single refined layer with a GOPSize above 16 needs BaseLayerMode 0"},
      {{"SingleLayerDpb17", {""}, avcMode("A0*n{P0}", "DPBSize=17")},
       "No level fits its frame buffer: 17 frames, and no level holds more than 16; lower DPBSize"},
      // 492800 macroblocks a second: level 4.2 holds it, but not interlaced.
      {{"MbAff704p140",
        {"SourceWidth=1280 SourceHeight=704 FrameRateIn=140 FrameRateOut=140 MbAff=1"},
        "FrameRate=140 FramesToBeEncoded=2"},
       "layer 0: no level that allows interlace (2.1 to 4.1) allows"},
      // A refusal for want of a level names each limit that is missed, and offers the keys that lower it enough.
      {{"Paff1376x768Gop8", {"SourceWidth=1376 SourceHeight=768 Paff=1"}, "GOPSize=8 FramesToBeEncoded=2"},
       "layer 0: no level that allows interlace (2.1 to 4.1) allows its frame buffer: 8 frames of 4128 macroblocks are "
       "33024, and level 4.1 holds 32768 (MaxDpbMbs); lower GOPSize, SourceWidth or SourceHeight\n"},
      {{"MbAff1520x1088At60",
        {"SourceWidth=1520 SourceHeight=1088 FrameRateIn=60 FrameRateOut=60 MbAff=1"},
        "FrameRate=60 FramesToBeEncoded=2"},
       "layer 0: no level that allows interlace (2.1 to 4.1) allows its macroblock rate: 6460 macroblocks 60 times a "
       "second are 387600, and level 4.1 allows 245760 (MaxMBPS); lower FrameRateOut, SourceWidth or SourceHeight\n"},
      // The longer side of a frame is limited too; only that side's key lowers it.
      {{"Paff4112x32", {"SourceWidth=4112 SourceHeight=32 Paff=1"}, "FramesToBeEncoded=2"},
       "layer 0: no level that allows interlace (2.1 to 4.1) allows its frame size: a frame of 257x2 macroblocks, and "
       "level 4.1 holds 8192 in all and 256 on a side (MaxFS); lower SourceWidth\n"},
      {{"Paff2048x1088", {"SourceWidth=2048 SourceHeight=1088 Paff=1"}, "FramesToBeEncoded=2"},
       "its frame size: a frame of 128x68 macroblocks, and level 4.1 holds 8192 in all and 256 on a side (MaxFS); "
       "lower SourceWidth or SourceHeight\n"
       "layer 0: no level that allows interlace (2.1 to 4.1) allows its macroblock rate: 8704 macroblocks 30 times a "
       "second are 261120, and level 4.1 allows 245760 (MaxMBPS); lower FrameRateOut, SourceWidth or SourceHeight\n"
       "layer 0: no level that allows interlace (2.1 to 4.1) allows its frame buffer: 4 frames of 8704 macroblocks are "
       "34816, and level 4.1 holds 32768 (MaxDpbMbs); lower GOPSize, SourceWidth or SourceHeight\n"},
  };
  for (const Case& bad : cases) {
    const Encoding encoding(bad.row);
    // Listed after construction, so that whatever the constructor sets up does not count as a file
    // made by the refused run.
    const std::vector<std::string> before = encoding.listFiles();
    const Outcome outcome = encoding.tryEncode();
    EXPECT_EQ(outcome.status, kBadConfiguration) << bad.row.name;
    EXPECT_TRUE(outcome.mentions(bad.message) && outcome.mentions("supported options:")) << bad.row.name;
    EXPECT_EQ(encoding.listFiles(), before) << bad.row.name;
  }
}

}  // namespace
}  // namespace quarvel
