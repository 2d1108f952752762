#pragma once

#include <array>
#include <optional>
#include <string>

#include "common/io/yuv_file.h"
#include "common/picture/picture.h"
#include "encoder/bitstream/encoder_output.h"
#include "encoder/config/encoder_config.h"
#include "encoder_app/stream_output.h"

namespace quarvel {

// Feeds the engine from the layers' video files, and writes its stream and its reconstructions.
class EncoderApplication : private EncoderOutput {
 public:
  explicit EncoderApplication(const EncoderConfig& config) : m_rcConfig(config) {}

  ResultCode encode(const std::string& outputFile);

 private:
  struct LayerFiles {
    YuvFileReader source;
    YuvFileWriter recon;
    std::optional<Picture> frame;
  };

  ResultCode openFiles(const std::string& outputFile);
  ResultCode readFrames(int instant, SourceFrames& frames);
  ResultCode closeFiles();

  ResultCode writeNalUnit(std::span<const uint8_t> unit) override;
  ResultCode writeReconFrame(int layer, ConstPlanes frame) override;

  const EncoderConfig& m_rcConfig;
  std::array<LayerFiles, kMaxLayers> m_acLayers;
  StreamOutput m_cStream;
};

}  // namespace quarvel
