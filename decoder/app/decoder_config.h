#pragma once

#include <span>
#include <string>

#include "common/base/result_code.h"
#include "decoder/slice/concealment_mode.h"

namespace quarvel {

// The decoder's command line: BitstreamFile YuvOutputFile [MaxPocDiff] [-ec <1..3>].
struct DecoderConfig {
  std::string m_cBitstreamFile;
  std::string m_cYuvOutputFile;
  int m_iMaxPocDiff = 1000;
  ConcealmentMode m_eErrorConcealment = ConcealmentMode::Off;

  // `arguments` starts with the program's name.
  ResultCode parseCommandLine(std::span<const char* const> arguments);
};

}  // namespace quarvel
