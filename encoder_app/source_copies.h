#pragma once

#include <string>
#include <vector>

#include "common/io/temporary_file.h"
#include "encoder/config/encoder_config.h"

namespace quarvel {

// The sources that a run reads more than once, for the tone maps or for two layers, where they give their data only
// once: a pipe, a FIFO, a socket or a character device, also through a name such as /dev/stdin. Each is read once,
// before coding, into a file without a name, and all its readers take their frames from there. Regular files are read
// where they are.
class SourceCopies {
 public:
  // In a checked configuration, puts a copy of the frames that the run reads in the place of each such source.
  // Refuses a source that ends before them, and a copy that the temporary folder cannot hold; both name the source.
  ResultCode make(EncoderConfig& config);

  // The names that the copies replaced.
  const std::vector<std::string>& getSourceNames() const { return m_acSourceNames; }

 private:
  std::vector<TemporaryFile> m_acCopies;
  std::vector<std::string> m_acSourceNames;
};

}  // namespace quarvel
