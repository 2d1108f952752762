#pragma once

#include "encoder_app/config_reader.h"

namespace quarvel {

// Refuses a run that would write over one of its own inputs, or write a reconstruction into its stream.
ResultCode checkFileNames(const EncoderConfigReader& reader);

}  // namespace quarvel
