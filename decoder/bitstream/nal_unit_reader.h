#pragma once

#include "common/base/byte_buffer.h"
#include "common/base/report.h"
#include "common/io/bit_read_buffer.h"
#include "common/syntax/nal_unit_header.h"

namespace quarvel {

// Names the element at which a read failed, and the value there when this codec does not support it.
ResultCode reportReadFailure(ResultCode result, const HeaderSyntaxReader& reader);

// A NAL unit with its emulation prevention removed.
struct NalUnit {
  NalUnitHeader header;
  ByteBuffer payload;  // what follows the header of one or four bytes

  // Valid while the payload stays as it is.
  BitReadBuffer getBits() const { return BitReadBuffer(payload); }

  // Reads a whole structure with `read`, and names the element at which that failed.
  template <class Read>
  ResultCode readPayload(Read read) const {
    BitReadBuffer bits = getBits();
    HeaderSyntaxReader reader(bits);
    const ResultCode result = read(reader);
    return result == ResultCode::Ok ? result : reportReadFailure(result, reader);
  }
};

// Takes a unit as it stands between two start codes. Fails when it is empty or its header is malformed.
ResultCode readNalUnit(ByteRange bytes, NalUnit& unit);

}  // namespace quarvel
