#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "common/syntax/nal_unit_header.h"

namespace quarvel {

// Bits are spelt as '0' and '1'; blanks only help the reader.
inline std::string withoutBlanks(std::string text) {
  std::erase(text, ' ');
  return text;
}

// The bits that write(HeaderSyntaxWriter&) gives.
template <class Write>
std::string bitsOf(Write write) {
  BufferBitWriter bits;
  HeaderSyntaxWriter writer(bits);
  EXPECT_EQ(write(writer), ResultCode::Ok) << writer.getFailedElement();
  const int count = bits.getWrittenBits();
  BitReadBuffer written(bits.flush(), count);
  std::string text;
  for (int i = 0; i < count; ++i) text += written.getFlag() ? '1' : '0';
  return text;
}

template <class Structure>
std::string writtenBits(const Structure& structure) {
  return bitsOf([&](HeaderSyntaxWriter& writer) { return structure.write(writer); });
}

// Gives read(reader, nalUnitHeader) the unit that the bits and a stop bit make. A read that succeeds must leave
// just the stop bit, unless the unit was `cut`.
template <class Read>
ResultCode readUnit(std::string_view text, Read read, bool cut = false) {
  BufferBitWriter bits;
  for (char bit : withoutBlanks(std::string(text))) bits.writeFlag(bit == '1');
  bits.writeTrailingBits();
  const ByteRange bytes = bits.flush();
  const ByteBuffer exactCopy(bytes.begin(), bytes.end());  // lets a sanitizer see any read past the end
  BitReadBuffer buffer(exactCopy);
  HeaderSyntaxReader reader(buffer);
  NalUnitHeader nal;
  TRY(nal.read(reader));
  TRY(read(reader, nal));
  EXPECT_TRUE(cut || buffer.getBitsLeft() == 1) << buffer.getBitsLeft() << " bits are left";
  return ResultCode::Ok;
}

}  // namespace quarvel
