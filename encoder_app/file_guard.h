#pragma once

#include "encoder_app/config_reader.h"

namespace quarvel {

// Refuses a run that would write over one of its own inputs, write two outputs into one file, or write a
// reconstruction into its stream.
ResultCode checkFileNames(const EncoderConfigReader& reader);

// The engine writes some files only after the last picture. Fails, without creating or changing any, if one of them
// cannot be written now.
ResultCode checkLateOutputs(const EncoderConfig& config);

}  // namespace quarvel
