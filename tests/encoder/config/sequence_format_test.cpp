/*
 * Parses texts that describe a coding order and checks the frames handed out, the commands
 * attached to them, the number of frames left waiting, and the refusal of malformed texts.
 */
#include "encoder/config/sequence_format.h"

#include <gtest/gtest.h>

namespace quarvel {
namespace {

std::string listFrames(const std::string& text, int frameCount) {
  std::optional<SequenceFormat> format = SequenceFormat::parse(text);
  if (!format) return "invalid";
  std::string list;
  while (const std::optional<FrameSpec> frame = format->getNextFrame(frameCount)) {
    list += frame->letter + std::to_string(frame->frameNumber) + " ";
  }
  return list;
}

TEST(SequenceFormat, HandsOutFramesInCodingOrder) {
  EXPECT_EQ(listFrames("A0*n{P1b0}", 5), "A0 P2 b1 P4 b3 ");
  EXPECT_EQ(listFrames("A0P1", 4), "A0 P1 A2 P3 ");
  // A repeated group counts from the first frame not yet handed out: from 1, P3 is frame 4 and B1
  // frame 2. The second turn starts at 5, where P3 and b2 would be 8 and 7, beyond the 7 frames,
  // and are dropped.
  EXPECT_EQ(listFrames("A0*n{P3B1b0b2}", 7), "A0 P4 B2 b1 b3 B6 b5 ");
  EXPECT_EQ(listFrames("A0*n{*2{P1b0}I0}", 9), "A0 P2 b1 P4 b3 I5 P7 b6 b8 ");
}

TEST(SequenceFormat, ReadsLayersAndCommands) {
  const FrameSpec frame = SequenceFormat::parse("A0L3KR-0+2MN4N1R-7").value().getNextFrame(1).value();
  EXPECT_EQ(frame.layer, 3);
  // A reordering keeps its sign and grows by one in size: -0 becomes -1, +2 becomes 3, -7 becomes
  // -8.
  EXPECT_EQ(frame.unmarkings, (std::vector{4, 1}));
  EXPECT_EQ(frame.reorderings[0], (std::vector{-1, 3}));
  EXPECT_EQ(frame.reorderings[1], (std::vector{-8}));
  EXPECT_EQ(SequenceFormat::parse("A0M").value().getNextFrame(1)->unmarkings, std::vector<int>());
}

TEST(SequenceFormat, CountsFramesThatWaitForEarlierOnes) {
  const FormatNode node = FormatNode::parse("A0*n{P5B3b2b0b1b4}P0").value();
  EXPECT_EQ(node.getMaxPendingRefFrames(), 2);
  EXPECT_EQ(node.getMaxPendingNonRefFrames(), 1);
}

TEST(SequenceFormat, RefusesInvalidTexts) {
  for (const char* text :
       {"", "A", "P0*n{P0}", "A0*0{P0}", "A0*{P0}", "A0*n{P1P1}", "A0*n{P2b0}", "A0*n{P0", "A0*n{}", "A0*nP0", "A0S1",
        "A0P1L6", "A0P1ME", "A0P1ML1+", "A0P1RL0", "A0P1R-", "A0P1x", "A99999999999"}) {
    EXPECT_EQ(listFrames(text, 1), "invalid") << text;
  }
}

}  // namespace
}  // namespace quarvel
