#pragma once

#include <string>
#include <vector>

#include "encoder/config/encoder_config.h"

namespace quarvel {

// Where a run writes its outputs. An output that is a regular file, or that does not exist yet, is written under a
// temporary name beside the file that its name leads to, and takes that file's place only when the whole run has
// succeeded: a run that fails or is stopped leaves an earlier run's files as they were. Anything else (a device, a
// pipe, a descriptor of the process such as /dev/stdout) is written directly: there is nothing to keep, and a reader
// wants the data as it is made.
class OutputFiles {
 public:
  static std::string getTemporaryName(const std::string& name) { return name + ".part"; }

  // The reconstruction of every layer, the side files that the layers write, and the stream.
  OutputFiles(const EncoderConfig& config, const std::string& streamFile);

  // Every name that a run creates or replaces, each output's temporary name after its own: a clash names the outputs
  // themselves first.
  std::vector<std::string> getNames() const;
  // The configuration with each layer's reconstruction and side files named where this run writes them.
  EncoderConfig redirect(EncoderConfig config) const;
  // Where the stream is written; in scalable mode, where its final form is written after it has been collected.
  const std::string& getStreamFile() const { return m_acOutputs.back().written; }
  // Scalable mode only: where the stream is collected as it is made.
  const std::string& getCollectedStream() const { return m_cCollectedStream; }

  // Fails, without creating or changing any file, where an output cannot be written or put in place.
  ResultCode check() const;
  // The run creates its temporary files anew: what an earlier run left under their names goes first, so that
  // a link found there is not followed.
  void removeStaleTemporaries();
  // After a run that has succeeded and closed every file: the outputs take their places.
  ResultCode commit() const;
  // After a run that has failed: says that the earlier files are unchanged and where the partial output is, and gives
  // back `failure`.
  ResultCode reportFailedRun(ResultCode failure) const;

 private:
  struct Output {
    std::string name;     // as configured
    std::string target;   // the file that the name leads to, which the output replaces; empty if written directly
    std::string written;  // where the run writes the output
    const char* openFailure;
    int layer = -1;  // -1 for the stream
    std::string LayerConfig::*field = nullptr;

    bool isDirect() const { return target.empty(); }
  };

  void add(const std::string& name, const char* openFailure, int layer, std::string LayerConfig::*field);
  // Where the outputs that replace files are written, and the collected stream.
  std::vector<std::string> getTemporaryFiles() const;

  std::vector<Output> m_acOutputs;  // the stream last
  std::string m_cCollectedStream;
  bool m_bWriting = false;  // the temporary files are this run's
};

}  // namespace quarvel
