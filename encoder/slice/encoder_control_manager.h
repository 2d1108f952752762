#pragma once

#include <optional>

#include "common/recon/control_manager.h"
#include "encoder/bitstream/nal_unit_writer.h"
#include "encoder/config/encoder_config.h"
#include "encoder/entropy/macroblock_syntax_writer.h"
#include "encoder/mode/macroblock_encoder.h"

namespace quarvel {

// Owns the coding tools that all layers share, and sets them up for a slice.
class EncoderControlManager : public ControlManager {
 public:
  explicit EncoderControlManager(const EncoderConfig& config) : m_cMacroblockEncoder(config.m_cMotionSearchParams) {}

  // For decisions and predictions that write nothing.
  void initSliceData(const SliceHeader& header) {
    initSlice(header);
    m_cMacroblockEncoder.initSlice(header);
  }

  // Also starts the slice data behind the header that the NAL unit writer holds, with the entropy coder of the PPS.
  void initSliceForEncoding(const SliceHeader& header) {
    initSliceData(header);
    m_cSyntaxWriter.emplace(m_cNalUnitWriter.getBitWriter(), header);
  }

  MacroblockEncoder& getMacroblockEncoder() { return m_cMacroblockEncoder; }
  NalUnitWriter& getNalUnitWriter() { return m_cNalUnitWriter; }
  MacroblockSyntaxWriter& getSyntaxWriter() { return *m_cSyntaxWriter; }

 private:
  MacroblockEncoder m_cMacroblockEncoder;
  NalUnitWriter m_cNalUnitWriter;
  std::optional<MacroblockSyntaxWriter> m_cSyntaxWriter;
};

}  // namespace quarvel
