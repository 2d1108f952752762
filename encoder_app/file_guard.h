#pragma once

#include "encoder_app/config_reader.h"
#include "encoder_app/output_files.h"

namespace quarvel {

// The files that the layers of a run read: sources and side files.
std::vector<std::string> getFilesRead(const EncoderConfig& config);

// Refuses a run that would write over one of its own inputs, or write two of its outputs into one file, pipe or
// device (/dev/null aside), or that would read a file that a live run is writing, or one whose outputs could not be
// renamed into place at the end. The temporary names of the outputs count as outputs. `outputs` are those of the
// reader's configuration.
ResultCode checkFileNames(const EncoderConfigReader& reader, const OutputFiles& outputs);

}  // namespace quarvel
