#pragma once

#include "encoder_app/config_reader.h"

namespace quarvel {

// Refuses a run that would write over one of its own inputs, write two outputs into one file, or write a
// reconstruction into its stream.
ResultCode checkFileNames(const EncoderConfigReader& reader);

// The reconstructions, the stream, and the files that the engine writes only after the last picture. Fails, without
// creating or changing any file, if one of them cannot be written now: a run that cannot write them all leaves an
// earlier run's results alone.
ResultCode checkOutputs(const EncoderConfig& config, const std::string& streamFile);

}  // namespace quarvel
