#pragma once

#include <vector>

#include "common/macroblock/macroblock_data_array.h"

namespace quarvel {

// A second state of some fields of an array's records, for pictures that are reconstructed at two qualities.
class MacroblockDataBackup {
 public:
  enum class Fields {
    Texture,           // QP, pattern bits, coded-block flags and transform size
    TextureAndMotion,  // also the mode, block modes, directions and motion
  };

  explicit MacroblockDataBackup(Fields fields) : m_eFields(fields) {}

  void save(const MacroblockDataArray& array);
  void swap(MacroblockDataArray& array);  // does nothing before the first save

 private:
  Fields m_eFields;
  std::vector<MacroblockModeInfo> m_cModes;
  std::vector<std::array<MacroblockMotion, 2>> m_cMotion;
};

}  // namespace quarvel
