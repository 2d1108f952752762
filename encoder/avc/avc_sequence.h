#pragma once

#include <optional>

#include "common/syntax/pic_parameter_set.h"
#include "encoder/avc/encoder_picture_buffer.h"
#include "encoder/config/encoder_config.h"

namespace quarvel {

// level_idc is 0 if no level fits.
SeqParameterSet createSps(const EncoderConfig& config);
PicParameterSet createPps(const EncoderConfig& config);

// Everything about a picture that does not depend on samples.
struct PicturePlan {
  FrameSpec frame;
  int frameNum = 0;
  FrameLists lists;
};

// Plans the pictures of the single-layer mode in coding order.
class AvcSequence {
 public:
  // The configuration has passed its own check.
  explicit AvcSequence(const EncoderConfig& config);

  // Refuses parameters whose stream could not be decoded.
  static ResultCode check(const EncoderConfig& config);

  int getIdrCount() const;

  // The picture that is coded next; none after the last.
  const std::optional<FrameSpec>& getUpcoming() const { return m_cUpcoming; }
  ResultCode planUpcoming(PicturePlan& plan);
  bool isReference(int frameNumber) const { return m_cBuffer.isReference(frameNumber); }

 private:
  SequenceFault advance(PicturePlan& plan);

  const EncoderConfig& m_rcConfig;
  SequenceFormat m_cFormat;
  EncoderPictureBuffer m_cBuffer;
  std::optional<FrameSpec> m_cUpcoming;
  int64_t m_iLastReference = 0;  // display number
};

}  // namespace quarvel
