#pragma once

#include <string>
#include <vector>

#include "common/base/report.h"
#include "common/io/output_file.h"
#include "encoder/config/encoder_config.h"

namespace quarvel {

// Where a run writes its outputs: the reconstruction of every layer, the side files that the layers write, and the
// stream. Each one that replaces a file is written under a temporary name that this run alone holds, and all take
// their places only when the whole run has succeeded (see OutputFile).
class OutputFiles {
 public:
  OutputFiles(const EncoderConfig& config, const std::string& streamFile);

  // Refuses a run that would write over one of its inputs (`configFiles` and the files that the layers read), or write
  // two of its outputs into one file, pipe or device (/dev/null aside), or that would read a file that a live run is
  // writing, or one whose outputs could not be renamed into place at the end. The temporary names of the outputs count
  // as outputs. Each name is judged where its walk led (see FilePlace); one that the walk could not follow is refused
  // by the check of prepare, for its own cause.
  ResultCode checkNames(const std::vector<std::string>& configFiles) const;

  // Where an output is the process's standard output, the report goes to standard error from here on, what was held
  // of it included.
  void placeReport(HeldReport& report);
  // Before coding: checks every output and creates the temporary files; a failure leaves every file as it was.
  ResultCode prepare();
  // The configuration with each layer's reconstruction and side files named where this run writes them.
  EncoderConfig redirect(EncoderConfig config) const;
  // Where the stream is written; in scalable mode, where its final form is written after it has been collected.
  std::string getStreamFile() const { return m_acOutputs.back().file.getWrittenName(); }
  // Scalable mode only: where the stream is collected as it is made.
  std::string getCollectedStream() const { return m_bCollects ? m_cCollected.getAccessName() : ""; }

  // After a run that has succeeded and closed every file: the outputs take their places. Where a temporary name no
  // longer leads to this run's file, none does.
  ResultCode commit();
  // After a run that has failed: removes the temporary files that hold nothing, says that the earlier files are
  // unchanged and where the partial output is, and gives back `failure`.
  ResultCode abandon(ResultCode failure);

 private:
  struct Output {
    OutputFile file;
    int layer = -1;  // -1 for the stream
    std::string LayerConfig::*field = nullptr;
  };

  void add(const std::string& name, const char* openFailure, int layer, std::string LayerConfig::*field);
  // Every place that a run creates or replaces, the temporary names after all of the outputs: a clash names an output
  // itself first.
  std::vector<FilePlace> getPlaces() const;
  ResultCode claimAll();
  void discardAll();
  // A scalable stream that replaces a file grows beside it; one that goes to a device, a pipe or a descriptor, in
  // a file without a name.
  std::string getCollectingName() const;

  std::vector<Output> m_acOutputs;  // the stream last
  std::vector<std::string> m_acInputs;
  std::vector<FilePlace> m_acInputPlaces;  // where each of the inputs was found, once
  bool m_bCollects = false;
  TemporaryFile m_cCollected;
};

}  // namespace quarvel
