#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "encoder/config/encoder_config.h"
#include "encoder_app/sources_read_once.h"

namespace quarvel {

// The content of a named text file, or none if it cannot be read.
using TextLoader = std::function<std::optional<std::string>(const std::string& name)>;

std::optional<std::string> loadTextFile(const std::string& name);

// Turns the command line and the files that it names into checked coding parameters.
class EncoderConfigReader {
 public:
  explicit EncoderConfigReader(TextLoader loader = loadTextFile);

  // Applies the arguments (without the program's name) from left to right, then checks the result: a regular source
  // must hold the frames that its layer reads. The sources that give their data only once are then opened, and each
  // that is read more than once is read into a copy of the frames that the run codes, which the configuration names in
  // its place for as long as the reader lives (see SourcesReadOnce). After "-h" the rest is not read and nothing is
  // checked.
  ResultCode parseCommandLine(std::span<const std::string> arguments);

  // Reads a main file with its layer and side files. Keys that a file leaves out return to their defaults.
  ResultCode readConfigFile(const std::string& name);

  static void printUsage();

  EncoderConfig& getConfig() { return m_cConfig; }
  const EncoderConfig& getConfig() const { return m_cConfig; }
  const std::string& getOutputFile() const { return m_cOutputFile; }
  void setOutputFile(const std::string& name) { m_cOutputFile = name; }
  const std::vector<std::string>& getFilesRead() const { return m_acFilesRead; }
  bool isHelpWanted() const { return m_bHelpWanted; }
  // Where the layers whose sources give their data only once take their frames.
  SourcesReadOnce& getSources() { return m_cSources; }

 private:
  std::optional<std::string> load(const std::string& name);
  ResultCode readLayerConfigFile(const std::string& name, LayerConfig& layer);
  ResultCode readSliceGroupFile(LayerConfig& layer);
  ResultCode readRoiFile(LayerConfig& layer);
  ResultCode readValues(const std::string& name, int64_t count, std::vector<int>& values);

  TextLoader m_cLoader;
  EncoderConfig m_cConfig;
  std::string m_cOutputFile;
  std::vector<std::string> m_acFilesRead;  // also the sources that copies replaced
  SourcesReadOnce m_cSources;
  bool m_bHelpWanted = false;
};

}  // namespace quarvel
