/*
 * Runs the CABAC encoder and decoder against each other on a fixed pseudo-random sequence, and
 * checks how a context starts. CodedBins encodes everything in its constructor, so each test
 * begins with a finished, byte-aligned stream and cuts it or adds to it.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "common/io/buffer_bit_writer.h"
#include "decoder/entropy/binary_arithmetic_decoder.h"
#include "encoder/entropy/binary_arithmetic_encoder.h"

namespace quarvel {
namespace {

TEST(ContextVariable, StartsFromItsPairAndTheClippedQp) {
  struct Case {
    ContextInit init;
    int qp, state;
    bool mps;
  };
  // For slope -28 at QP 51, (-28 * 51) >> 4 is -90, and -90 + 127 = 37, so the state is 63 - 37 =
  // 26 with a zero as the likely bin. Rounding towards zero would give 25. The rows after it hit
  // the limits 126 and 1, and the last shows QP -12 treated as 0.
  for (const Case& c : {Case{{0, 64}, 30, 0, true}, Case{{-28, 127}, 51, 26, false}, Case{{40, 127}, 51, 62, true},
                        Case{{0, -5}, 26, 62, false}, Case{{16, 60}, -12, 3, false}}) {
    const ContextVariable context(c.init, c.qp);
    EXPECT_EQ(context.getState(), c.state) << "n " << int{c.init.n};
    EXPECT_EQ(context.getMps(), c.mps) << "n " << int{c.init.n};
  }
}

// Every fourth bin is a bypass bin; the others are skewed and share three contexts.
class CodedBins : public testing::Test {
 protected:
  CodedBins() {
    std::mt19937 random(1);
    std::array<ContextVariable, 3> contexts;
    BinaryArithmeticEncoder encoder(m_cOutput);
    encoder.start();
    for (int i = 0; i < 3000; ++i) {
      // Bypass bins are even chances; the others are 1 in 11, 20 and 29, one rate for each
      // context.
      const bool bin = random() % (2 + 9 * (i % 4)) == 0;
      i % 4 == 0 ? encoder.encodeBypass(bin) : encoder.encodeBin(bin, contexts[i % 4 - 1]);
      m_cBins.push_back(bin);
      m_cBitsAfter.push_back(encoder.getWrittenBits());
    }
    encoder.encodeTerminate(true);
    encoder.finish();
    m_cOutput.writeTrailingBits();
  }

  // The number of bins before the decoder runs dry, which must all be right.
  size_t decodeAll(BinaryArithmeticDecoder& decoder) const {
    // New contexts, as in the encoder: both sides must adapt from the same start, bin by bin.
    std::array<ContextVariable, 3> contexts;
    for (size_t i = 0; i < m_cBins.size(); ++i) {
      const bool bin = i % 4 == 0 ? decoder.decodeBypass() : decoder.decodeBin(contexts[i % 4 - 1]);
      if (decoder.hasRunDry()) return i;
      EXPECT_EQ(bin, m_cBins[i]) << "bin " << i;
    }
    return m_cBins.size();
  }

  BufferBitWriter m_cOutput;
  std::vector<bool> m_cBins;
  std::vector<int> m_cBitsAfter;
};

TEST_F(CodedBins, ComeBackAndLeaveTheBytesAfterThem) {
  // The stream already ends on a byte boundary, so these two bytes are exactly what must be left
  // after the terminating bin.
  m_cOutput.writeBits(0xABCD, 16);
  BinaryArithmeticDecoder decoder(m_cOutput.flush());
  EXPECT_EQ(decodeAll(decoder), m_cBins.size());
  EXPECT_TRUE(decoder.decodeTerminate());
  ASSERT_EQ(decoder.getRemainingData().size(), 2u);
  EXPECT_EQ(decoder.getRemainingData()[0], 0xAB);
}

TEST_F(CodedBins, StopAtTheFirstBinThatNeedsACutByte) {
  const ByteRange bytes = m_cOutput.flush();
  for (size_t kept = 0; kept < bytes.size(); ++kept) {
    BinaryArithmeticDecoder decoder(bytes.first(kept));
    const auto fits = [&](int bits) { return bits + 9u <= 8 * kept; };  // the decoder is nine bits ahead
    // With two bytes kept, bins count as long as the encoder had written at most 16 - 9 = 7 bits
    // after them.
    EXPECT_EQ(decodeAll(decoder), static_cast<size_t>(std::ranges::count_if(m_cBitsAfter, fits))) << kept << " bytes";
  }
}

}  // namespace
}  // namespace quarvel
