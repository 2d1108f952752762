#pragma once

#include <string>

#include "common/io/raw_file.h"
#include "common/macroblock/macroblock_neighbourhood.h"
#include "encoder/config/layer_config.h"

namespace quarvel {

// Keeps the modes and motion of non-key pictures, so that a later run can do without the search: one image for each
// macroblock, or for each MBAFF pair two as field and two as frame macroblocks and a byte that says which were chosen.
class MotionInfoFile {
 public:
  // What a failed open prints, with the name.
  static constexpr const char* kOpenFailure = "\nCANNOT OPEN MOTION INFO FILE \"%s\"\n";

  ResultCode open(const std::string& name, MotionInfoMode mode);
  ResultCode close() { return m_cFile.isOpen() ? m_cFile.close() : ResultCode::Ok; }
  bool isReading() const { return m_eMode == MotionInfoMode::Read; }
  bool isWriting() const { return m_eMode == MotionInfoMode::Write; }

  // The macroblock has been started, and keeps its slice.
  ResultCode readMb(const MacroblockNeighbourhood& mb);
  ResultCode writeMb(const MacroblockRecord& record);

  ResultCode readPairDecision(bool& field);
  ResultCode writePairDecision(bool field);

 private:
  ResultCode read(std::span<uint8_t> bytes);

  RawFile m_cFile;
  MotionInfoMode m_eMode = MotionInfoMode::Off;
};

}  // namespace quarvel
