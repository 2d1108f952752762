#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "common/io/yuv_file.h"
#include "common/picture/picture.h"
#include "encoder/bitstream/encoder_output.h"
#include "encoder/config/encoder_config.h"
#include "encoder_app/output_files.h"
#include "encoder_app/sources_read_once.h"
#include "encoder_app/stream_output.h"

namespace quarvel {

// Feeds the engine from the layers' video files, and writes its stream and its reconstructions. The outputs take
// their places only when the whole run has succeeded.
class EncoderApplication : private EncoderOutput {
 public:
  EncoderApplication(const EncoderConfig& config, OutputFiles outputs, SourcesReadOnce& sources)
      : m_cConfig(config), m_cOutputs(std::move(outputs)), m_pcSources(&sources) {}

  ResultCode encode();

 private:
  struct LayerFiles {
    YuvFileReader source;
    YuvFileWriter recon;
    std::optional<Picture> frame;
  };

  ResultCode code();
  ResultCode openFiles();
  ResultCode readFrames(int instant, SourceFrames& frames);
  ResultCode closeFiles();

  ResultCode writeNalUnit(std::span<const uint8_t> unit) override;
  ResultCode writeReconFrame(int layer, ConstPlanes frame) override;

  EncoderConfig m_cConfig;  // once the outputs are prepared, its outputs name the files that the run writes
  OutputFiles m_cOutputs;
  SourcesReadOnce* m_pcSources;  // they feed the layers that do not read a file
  std::array<LayerFiles, kMaxLayers> m_acLayers;
  StreamOutput m_cStream;
};

}  // namespace quarvel
