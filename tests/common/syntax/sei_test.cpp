/*
 * Tests the writing and reading of SEI messages as whole NAL units, header included.
 * writeMessages() and readMessages() turn messages into strings of bits and back; the round trip
 * joins them, and the other tests use one of them against bits worked out by hand. The last test
 * is about staying in step: a message that cannot be used must not cost the reader the one after
 * it.
 */
#include "common/syntax/sei.h"

#include "tests/common/syntax/bit_strings.h"

namespace quarvel {
namespace {

using Messages = std::vector<SEIMessage>;

std::string writeMessages(const Messages& messages) {
  return bitsOf([&](HeaderSyntaxWriter& writer) { return writeSeiNalUnit(writer, messages); });
}

ResultCode readMessages(std::string_view bits, Messages& messages) {
  return readUnit(
      bits, [&](HeaderSyntaxReader& reader, const NalUnitHeader&) { return readSeiMessageList(reader, messages); });
}

// Longer than 255 bytes, with every kind of information both sent and inherited.
ScalableSEI makeScalableSei() {
  using Info = ScalableLayerInfo;
  Info sent{.discardable_flag = true,
            .temporal_level = 7,
            .profileLevel = {{83, {false, true}, 30}, true},
            .bitrate = Info::Bitrate{65535, 1, 2, 3},
            .frameRate = {{2, 7680}, true},
            .frameSize = {{21, 17}, true},
            .subRegion = {{1, true, 2, 3, 4, 5}, true},
            .roi_id = 7,
            .sliceDivision = Info::SliceDivision{Info::DivisionType::Rectangles, 0, 0, {{0, 1, 2}, {3, 4, 5}}},
            .dependencies = {{{1, 4}}, true},
            .parameterSets = {{{0}, {1, 2}}, true}};
  // The false marks what is not sent. The first layer's values are repeated here because the
  // reader has to fill them in for the copy to compare equal. The map alone passes 255 bytes: 33
  // needs 6 bits, and 396 x 6 bits are 297 bytes.
  Info inherited{.layer_id = 1,
                 .profileLevel = {sent.profileLevel, false, 1},
                 .frameSize = {sent.frameSize, false, 1},
                 .sliceDivision = Info::SliceDivision{Info::DivisionType::Map, 0, 0, {}, 40, std::vector(396, 33)},
                 .parameterSets = {sent.parameterSets, false, 1}};
  Info grid{.layer_id = 2, .sliceDivision = Info::SliceDivision{Info::DivisionType::Grid, 3, 4}};
  return {true, {sent, inherited, grid}};
}

TEST(Sei, EveryMessageReadsBackEqual) {
  const Messages messages = {
      SubSeqSEI{1, 2, true, false, true, true, 3},
      MotionConstrainedSEI{{1, 7}},
      makeScalableSei(),
      SubPictureScalableSEI{9},
      NonRequiredSEI{{{2, {{0, 1, 2}, {1, 3, 0}}}, {1, {{0, 0, 0}}}}},
      QualityLevelSEI{3, {{200, 1000}}},
      ScalableSEILayersNotPresent{{4, 255}},
      ScalableSeiDependencyChange{{{1, true, {0, 2}, 0}, {2, false, {}, 5}}},
      ScalableNestingSei{true, {}, {true, 1, 4, 2}},
      PRComponentInfo{{{1, {{2, {10, 20}}}}}},
  };
  Messages copy;
  ASSERT_EQ(readMessages(writeMessages(messages), copy), ResultCode::Ok);
  // The loop indexes both lists, so it must not run when their sizes differ.
  ASSERT_EQ(copy.size(), messages.size());
  for (size_t i = 0; i < copy.size(); ++i) EXPECT_TRUE(copy[i] == messages[i]) << i;
}

TEST(Sei, MatchesBitsWorkedByHand) {
  // The nested message starts on a byte boundary, after seven zero bits. The outer size of 5 is
  // the 2 bytes before it plus its type, size and one byte of payload.
  EXPECT_EQ(writeMessages({SubPictureScalableSEI{2}, ScalableNestingSei{false, {{1, 2}}, {true, 1}}}),
            withoutBlanks("00000110  00010111 00000001 011 10000"
                          "00011100 00000101 0 010 001 10 0000000  00001001 00000001 1 010 1 100"));
  EXPECT_EQ(writeMessages({ScalableSEI{false, {{.temporal_level = 1}}}}),
            withoutBlanks("00000110 00010110 00000110  0 1 00000000 000000 0 001 000 00 0000000000 111111 1000000"));
}

TEST(Sei, SkipsWhatItCannotUseAndResumesAtTheDeclaredEnd) {
  const std::string good = "00010111 00000001 011 10000";
  // Type 300 is coded as 255 + 45. Each entry declares its true size, so the good message appended
  // to it begins exactly where the skipped one ends.
  const std::string skipped[] = {
      "11111111 00101101 00000010 10101010 10101010",           // type 300
      "00010010 00000001 0001001 1",                            // nine slice groups
      "00011010 00000001 011 00000",                            // a list that passes the end of the payload
      "00010111 00000001 011 10100",                            // wrong alignment bits
      "00011100 00000100 10000000 00001010 00000001 11000010",  // nests another type
  };
  for (const std::string& bits : skipped) {
    Messages messages;
    EXPECT_EQ(readMessages("00000110" + bits + good, messages), ResultCode::Ok) << bits;
    EXPECT_TRUE(messages == Messages{SubPictureScalableSEI{2}}) << bits;
  }
  // Two bytes are declared but one follows. The stop bit that readUnit() adds does not count as
  // payload, so there is no declared end to resume at.
  Messages messages;
  EXPECT_EQ(readMessages("00000110 00010111 00000010 01110000", messages), ResultCode::OutOfBits);
}

}  // namespace
}  // namespace quarvel
