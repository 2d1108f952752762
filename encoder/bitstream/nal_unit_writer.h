#pragma once

#include "common/base/byte_buffer.h"
#include "common/io/bitstream_file_writer.h"
#include "common/io/buffer_bit_writer.h"
#include "common/syntax/sei.h"
#include "common/syntax/slice_header.h"

namespace quarvel {

// What a finished unit adds to the byte stream.
inline int getBitsWithStartCode(ByteRange unit) { return 8 * static_cast<int>(kStartCode.size() + unit.size()); }

// A NAL unit (header and RBSP) as it stands in a byte stream.
ByteBuffer insertEmulationPrevention(ByteRange unit);

// Turns a header, and the slice data written behind it, into one NAL unit. Each write starts a new unit and
// reports the element that cannot be written, if there is one.
class NalUnitWriter {
 public:
  ResultCode writeSps(const SeqParameterSet& sps);
  ResultCode writePps(const PicParameterSet& pps);
  ResultCode writeSei(const SEIMessage& message);
  ResultCode writeSliceHeader(const SliceHeader& header);

  // Where the slice data goes.
  BufferBitWriter& getBitWriter() { return m_cBits; }

  // Adds the trailing bits and gives the escaped unit.
  ByteBuffer closeNalUnit();

 private:
  template <class Write>
  ResultCode startUnit(Write write);

  BufferBitWriter m_cBits;
};

}  // namespace quarvel
