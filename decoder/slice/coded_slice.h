#pragma once

#include "common/base/byte_buffer.h"
#include "common/io/bit_read_buffer.h"
#include "common/syntax/slice_header.h"
#include "decoder/slice/concealment_mode.h"

namespace quarvel {

// A slice whose header has been read.
struct CodedSlice {
  SliceHeader header;
  ByteBuffer payload;        // the whole unit after its NAL unit header, without emulation prevention
  int64_t dataPosition = 0;  // in bits
  // Unless Off, the slice stands for a whole picture, which is made up in this way and not read.
  ConcealmentMode concealment = ConcealmentMode::Off;
  // The first AVC slice of a picture that came without its prefix unit, in a stream whose prefix units mark base
  // representations.
  bool prefixLost = false;
  // The first AVC slice after an end of the sequence that cut its prefix unit off from it: its picture is counted as
  // lost already.
  bool lossCounted = false;

  bool isConcealed() const { return concealment != ConcealmentMode::Off; }

  BitReadBuffer getData() const {
    BitReadBuffer bits(payload);
    bits.setPosition(dataPosition);
    return bits;
  }
};

}  // namespace quarvel
