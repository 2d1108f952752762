#pragma once

#include "decoder/bitstream/annex_b_reader.h"
#include "decoder/decoder_engine.h"

namespace quarvel {

// The decode loop: takes a byte stream unit by unit through the engine.
class DecoderApplication {
 public:
  DecoderApplication(AnnexBReader& source, PictureSink& output, ConcealmentMode concealment)
      : m_rcSource(source), m_cEngine(output, concealment) {}

  // Up to the end of the data or an end-of-stream unit. After a failure the waiting frames are not output.
  ResultCode decode();

 private:
  AnnexBReader& m_rcSource;
  DecoderEngine m_cEngine;
};

}  // namespace quarvel
