#pragma once

#include <span>
#include <string>

#include "common/base/result_code.h"
#include "decoder/concealment_mode.h"

namespace quarvel {

// The decoder's command line: BitstreamFile YuvOutputFile [MaxPocDiff] [-ec <1..3>].
struct DecoderConfig {
  std::string bitstreamFile;
  std::string yuvOutputFile;
  int maxPocDiff = 1000;
  ConcealmentMode concealment = ConcealmentMode::Off;

  // `arguments` starts with the program's name.
  ResultCode parseCommandLine(std::span<const char* const> arguments);
};

}  // namespace quarvel
