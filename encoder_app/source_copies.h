#pragma once

#include <string>
#include <vector>

#include "common/io/raw_file.h"
#include "common/io/temporary_file.h"
#include "encoder/config/encoder_config.h"

namespace quarvel {

// The sources that a run reads more than once, for the tone maps or for two layers, where they give their data only
// once: a pipe, a FIFO, a socket or a character device, also through a name such as /dev/stdin. Each is read once,
// before coding, into a file without a name, and all its readers take their frames from there: only the frames that
// the run codes, so that an endless source ends and a tone map covers those frames. Regular files are read where they
// are, and a tone map reads them to their end.
//
// While the copies are read, every other FIFO that the run reads by its path is held open, so that its writer may
// open it before the writers of the copies: its layer then reads it through that descriptor.
class SourceCopies {
 public:
  // In a checked configuration, puts a copy of the frames that the run reads in the place of each such source, and
  // a held FIFO in the place of its name. Refuses a source that ends before them, and a copy that the temporary folder
  // cannot hold; both name the source.
  ResultCode make(EncoderConfig& config);

  // The names that the copies and the held FIFOs replaced.
  const std::vector<std::string>& getSourceNames() const { return m_acSourceNames; }

 private:
  std::vector<TemporaryFile> m_acCopies;
  std::vector<RawFile> m_acHeld;
  std::vector<std::string> m_acSourceNames;
};

}  // namespace quarvel
