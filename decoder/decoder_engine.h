#pragma once

#include <optional>

#include "common/syntax/parameter_set_store.h"
#include "decoder/access_unit/access_unit_decoder.h"
#include "decoder/access_unit/loss_detector.h"
#include "decoder/bitstream/annex_b_reader.h"
#include "decoder/bitstream/nal_unit_reader.h"
#include "decoder/concealment_mode.h"
#include "decoder/picture_sink.h"

namespace quarvel {

// Decodes a byte stream and hands the frames of its highest layer to a sink. It reads the headers of each NAL unit
// and routes the slices to the access-unit decoder.
class DecoderEngine {
 public:
  explicit DecoderEngine(PictureSink& sink, ConcealmentMode concealment = ConcealmentMode::Off)
      : m_eConcealment(concealment), m_cAccessUnitDecoder(sink, concealment) {}

  // Up to the end of the data or an end-of-stream unit. After a failure the waiting frames are not output.
  ResultCode decodeStream(AnnexBReader& reader);

 private:
  ResultCode decodeNalUnit(NalUnit unit);
  ResultCode readSps(const NalUnit& unit);
  ResultCode readPps(const NalUnit& unit);
  ResultCode readSei(const NalUnit& unit);
  ResultCode readSlice(NalUnit unit);
  ResultCode conceal(const std::vector<LostPicture>& pictures);
  ResultCode finishPictures();

  ConcealmentMode m_eConcealment;
  ParameterSetStore m_cParameterSets;
  std::optional<SliceHeader> m_cPrefix;  // waits for its AVC slice
  LossDetector m_cLossDetector;          // stays off without concealment
  AccessUnitDecoder m_cAccessUnitDecoder;
};

}  // namespace quarvel
