/*
 * Checks both layers of the byte stream: how a stream or file is cut into NAL units at start
 * codes, and how a unit's header is parsed and its emulation prevention bytes are removed. split
 * drives the reader until it reports the end, keeping the units found before a failure.
 */
#include <gtest/gtest.h>

#include "decoder/bitstream/annex_b_reader.h"
#include "decoder/bitstream/nal_unit_reader.h"
#include "encoder/bitstream/nal_unit_writer.h"
#include "tests/support/temporary_file.h"

namespace quarvel {
namespace {

// An empty range with result Ok marks the end of the stream. On failure the units collected so far
// stay in the caller's vector, and the tests compare them too.
ResultCode split(AnnexBReader& reader, std::vector<ByteBuffer>& units) {
  for (ByteRange unit;; units.emplace_back(unit.begin(), unit.end())) {
    TRY(reader.extractNalUnit(unit));
    if (unit.empty()) return ResultCode::Ok;
  }
}

TEST(NalUnit, EmulationPreventionIsUndoneFromTheByteWhereItStarts) {
  struct Case {
    ByteBuffer plain;
    ByteBuffer escaped;
    size_t headerBytes;
  };
  // A 3 goes in after two zeros when the next byte is at most 3, or when the unit ends there. With
  // a type 20 unit (0x74) the bytes 0 0 3 inside its four-byte header stay as they are, but a zero
  // in the last header byte counts towards the pair. A type 14 unit (0x6E) is escaped inside its
  // header as well.
  const Case cases[] = {
      {{0x65, 0, 0, 1, 0, 0}, {0x65, 0, 0, 3, 1, 0, 0, 3}, 1},
      {{0x65, 0, 0, 0, 0, 3, 3, 0, 0, 4}, {0x65, 0, 0, 3, 0, 0, 3, 3, 3, 0, 0, 4}, 1},
      {{0x74, 0, 4, 0, 0, 2, 9}, {0x74, 0, 4, 0, 0, 3, 2, 9}, 4},
      {{0x74, 0, 0, 3, 9}, {0x74, 0, 0, 3, 9}, 4},
      {{0x6E, 0, 0, 1, 9}, {0x6E, 0, 0, 3, 1, 9}, 4},
  };
  for (const Case& row : cases) {
    EXPECT_EQ(insertEmulationPrevention(row.plain), row.escaped);
    NalUnit unit;
    ASSERT_EQ(readNalUnit(row.escaped, unit), ResultCode::Ok);
    EXPECT_EQ(unit.payload, ByteBuffer(row.plain.begin() + row.headerBytes, row.plain.end()));
  }
}

TEST(NalUnit, MalformedHeadersAreRefused) {
  // In order: no header at all, the forbidden top bit set, a header of three bytes where type 20
  // needs four, and 0x40 set in the second byte.
  for (const ByteBuffer& bytes : {ByteBuffer{}, {0xE5, 1}, {0x74, 0, 4}, {0x74, 0x40, 4, 0, 1}}) {
    NalUnit unit;
    EXPECT_EQ(readNalUnit(bytes, unit), ResultCode::Failure);
  }
}

TEST(AnnexBReader, SplitsAtStartCodes) {
  struct Case {
    ByteBuffer stream;
    std::vector<ByteBuffer> units;
    ResultCode result = ResultCode::Ok;
  };
  const Case cases[] = {
      {{0, 0, 1, 7, 0, 0, 0, 1, 8, 1, 0, 0, 1, 9}, {{7}, {8, 1}, {9}}},
      // A start code directly followed by another begins no unit.
      {{0, 0, 1, 7, 0, 0, 1, 0, 0, 1, 8}, {{7}, {8}}},
      {{0, 0, 0, 1, 7, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 8}, {{7}, {8}}},
      {{0, 0, 1, 7, 0, 0, 1, 0, 0, 1}, {{7}}, ResultCode::Failure},
      // Three zero bytes end a unit as a start code does; what follows them up to the next start code is damage.
      {{0, 0, 1, 7, 5, 0, 0, 0, 0, 0, 1, 9}, {{7, 5}, {9}}},
      {{0, 0, 1, 7, 0, 0, 3, 0, 0, 0, 5, 6, 0, 0, 1, 9}, {{7, 0, 0, 3}}, ResultCode::Failure},
      {{0, 0, 1, 7, 0, 0, 0, 0, 1, 8, 0, 0}, {{7}, {8, 0, 0}}},
      {{0, 0, 0}, {}},
      {{0, 0, 1, 7, 0, 0, 1}, {{7}}, ResultCode::Failure},
      {{5, 0, 0, 1, 7}, {}, ResultCode::Failure},
  };
  for (const Case& row : cases) {
    AnnexBReader reader(row.stream);
    std::vector<ByteBuffer> units;
    EXPECT_EQ(split(reader, units), row.result);
    EXPECT_EQ(units, row.units);
  }
}

TEST(AnnexBReader, FindsAStartCodeThatStraddlesTwoReads) {
  // The second start code begins at offset 3 + length, which runs from four bytes before 1 << 17
  // to three bytes after it. Lengths that put it one or two bytes before that boundary split the
  // code in two.
  for (size_t length = (1 << 17) - 7; length <= 1 << 17; ++length) {
    ByteBuffer stream = {0, 0, 1};
    stream.resize(3 + length, 0x55);
    appendBytes(stream, ByteBuffer{0, 0, 1, 9});
    const TemporaryFile file(stream);
    AnnexBReader reader;
    std::vector<ByteBuffer> units;
    ASSERT_EQ(reader.open(file.getName()), ResultCode::Ok);
    ASSERT_EQ(split(reader, units), ResultCode::Ok);
    // Comparing inside EXPECT_TRUE keeps a failure message down to the length instead of two dumps
    // of 128 KiB.
    EXPECT_TRUE((units == std::vector<ByteBuffer>{ByteBuffer(length, 0x55), {9}})) << length;
  }
}

}  // namespace
}  // namespace quarvel
