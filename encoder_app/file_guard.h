#pragma once

#include "encoder_app/config_reader.h"

namespace quarvel {

// Refuses a run that would write over one of its own inputs, or write two of its outputs into one file. The
// temporary names of the outputs count as outputs.
ResultCode checkFileNames(const EncoderConfigReader& reader);

}  // namespace quarvel
