/*
 * Checks bit, frame and bitstream file input and output by writing data and reading it back or
 * comparing it with literal bytes. The bit tests collect codes in a BufferBitWriter and pass the
 * flushed bytes to a BitReadBuffer, which has to read the codes in the order they were written.
 * The file tests work on temporary files, and their frames are Planes that point into plain sample
 * arrays, so strides and padding can be checked by hand.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "common/io/bit_read_buffer.h"
#include "common/io/bitstream_file_writer.h"
#include "common/io/buffer_bit_writer.h"
#include "common/io/yuv_file.h"
#include "tests/support/temporary_file.h"

namespace quarvel {
namespace {

TEST(BitIo, CodesOfEveryLengthReadBackAtEveryAlignment) {
  BufferBitWriter writer;
  // The shift is done in 64 bits because bits reaches 32; largest(0) is 0 and gives writeSe its
  // zero in the first round.
  const auto largest = [](int bits) { return static_cast<uint32_t>((uint64_t{1} << bits) - 1); };
  // A round takes 5 * bits - 2 bits, so successive rounds start at bits 0, 3, 3, 0, 2, 1 and so on
  // of a byte.
  for (int bits = 1; bits <= 32; ++bits) {
    writer.writeBits(0xFFFFFFFF, bits);  // the surplus is masked
    // Without the - 1, the value at 32 bits would need a code of 65 bits instead of 63.
    writer.writeUe(largest(bits) - 1);
    writer.writeSe(-static_cast<int>(largest(bits - 1)));
  }
  writer.writeTrailingBits();

  BitReadBuffer reader(writer.flush());
  for (int bits = 1; bits <= 32; ++bits) {
    EXPECT_EQ(reader.get(bits), largest(bits));
    EXPECT_EQ(reader.getUe(), largest(bits) - 1);
    EXPECT_EQ(reader.getSe(), -static_cast<int>(largest(bits - 1)));
  }
  // The rounds fill exactly 322 bytes, so the trailing bits have a byte to themselves: the stop
  // bit read here as a flag, then seven zeros. Asking for 32 bits after that goes past the end,
  // which yields 0 and only then marks the reader as dry.
  EXPECT_FALSE(reader.hasMoreRbspData());
  EXPECT_TRUE(reader.getFlag());
  EXPECT_FALSE(reader.hasRunDry());
  EXPECT_EQ(reader.get(32), 0U);
  EXPECT_TRUE(reader.hasRunDry());
}

TEST(BitIo, RewindingTakesBitsBack) {
  BufferBitWriter writer;
  writer.writeBits(0xABCDEF12, 32);
  writer.writeBits(3, 2);
  // Twelve bits, 0xABC, survive; the flag's 0 and three ones complete the second byte as 1100
  // 0111, or 0xC7.
  writer.rewindTo(12);
  writer.writeFlag(false);
  writer.alignWithOnes();
  EXPECT_TRUE(std::ranges::equal(writer.flush(), ByteBuffer{0xAB, 0xC7}));
}

// A frame of 2x2 samples in rows of four.
struct TinyFrame {
  std::array<Sample, 16> samples{};
  Planes planes() { return {{Block{&samples[0], 4}, Block{&samples[8], 4}, Block{&samples[12], 4}}}; }
};

TEST(YuvFile, UsesTwoBytesWhenEitherDepthIsAboveEight) {
  // The second format has 8-bit luma and 10-bit chroma, yet its luma takes two bytes as well, low
  // byte first: 255, 3 is 1023.
  const std::pair<VideoFormat, ByteBuffer> cases[] = {{{2, 2}, {1, 2, 3, 255, 5, 6}},
                                                      {{2, 2, 8, 10}, {1, 0, 2, 0, 3, 0, 255, 0, 5, 0, 255, 3}}};
  for (const auto& [format, bytes] : cases) {
    ByteBuffer oneFrameAndMostOfAnother = bytes;
    // The second frame lacks its last byte, so the second read must report FileEnded.
    appendBytes(oneFrameAndMostOfAnother, ByteRange(bytes).first(bytes.size() - 1));
    const TemporaryFile input(oneFrameAndMostOfAnother), output;
    YuvFileReader reader;
    YuvFileWriter writer;
    TinyFrame frame;
    ASSERT_EQ(reader.open(input.getName(), format), ResultCode::Ok);
    ASSERT_EQ(reader.readFrame(frame.planes()), ResultCode::Ok);
    EXPECT_EQ(frame.planes()[kLuma].at(1, 1), 255);
    ASSERT_EQ(writer.open(output.getName()), ResultCode::Ok);
    EXPECT_EQ(writer.writeFrame(frame.planes(), format), ResultCode::Ok);
    EXPECT_EQ(writer.close(), ResultCode::Ok);
    EXPECT_EQ(output.getContent(), bytes);
    EXPECT_EQ(reader.readFrame(frame.planes()), ResultCode::FileEnded);
  }
}

TEST(YuvFile, FillsABufferThatIsLargerThanTheFrame) {
  using Column = std::vector<int>;
  // Rows keep their place in the buffer: starting at row 2 leaves rows 0 and 1 zero and puts 3 and
  // 4 in rows 2 and 3. A limit of two rows leaves zeros below them, even with RepeatRow.
  const std::pair<YuvFraming, Column> cases[] = {{{4, 8}, {1, 2, 3, 4, 0, 0, 0, 0}},
                                                 {{4, 8, 2, {}, YuvPadding::RepeatRow}, {0, 0, 3, 4, 4, 4, 4, 4}},
                                                 {{4, 8, 0, {}, YuvPadding::RepeatRowPair}, {1, 2, 3, 4, 3, 4, 3, 4}},
                                                 {{4, 8, 0, 2, YuvPadding::RepeatRow}, {1, 2, 0, 0, 0, 0, 0, 0}}};
  const TemporaryFile input(ByteBuffer{1, 1, 2, 2, 3, 3, 4, 4, 5, 6, 7, 8});
  for (const auto& [framing, expected] : cases) {
    // Filled with 9, so that a zero found later must have been written by readFrame.
    std::vector<Sample> samples(48, 9);
    const Planes buffer{{Block{&samples[0], 4}, Block{&samples[32], 2}, Block{&samples[40], 2}}};
    YuvFileReader reader;
    ASSERT_EQ(reader.open(input.getName(), {2, 4}), ResultCode::Ok);
    ASSERT_EQ(reader.readFrame(buffer, framing), ResultCode::Ok);
    for (int y = 0; y < 8; ++y) {
      EXPECT_EQ(buffer[kLuma].at(1, y), expected[y]) << "row " << y;
      // Column 2 is the first one right of the two-sample frame, and it is zero under each kind of
      // padding.
      EXPECT_EQ(buffer[kLuma].at(2, y), 0) << "row " << y;
    }
  }
}

TEST(BitstreamFile, LaterFilesAreNumberedBeforeTheExtension) {
  const TemporaryFile stem;
  BitstreamFileWriter writer;
  ASSERT_EQ(writer.open(stem.getName() + ".a.264"), ResultCode::Ok);
  for (int i = 0; i < 2; ++i) ASSERT_EQ(writer.startNextFile(), ResultCode::Ok);
  // remove() returns true only for a file that existed, so this line both checks the names and
  // cleans up.
  for (const char* name : {".a.264", ".a1.264", ".a2.264"}) EXPECT_TRUE(std::filesystem::remove(stem.getName() + name));
}

TEST(YuvFile, AFullDiskIsAFailure) {
  YuvFileWriter writer;
  TinyFrame frame;
  // On Linux this device opens normally and refuses the data. Buffering may delay the error until
  // close(), so a failure of either call will do.
  ASSERT_EQ(writer.open("/dev/full"), ResultCode::Ok);
  EXPECT_FALSE(writer.writeFrame(frame.planes(), {2, 2}) == ResultCode::Ok && writer.close() == ResultCode::Ok);
}

}  // namespace
}  // namespace quarvel
