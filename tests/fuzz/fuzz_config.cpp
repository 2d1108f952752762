// Reads and checks an encoder configuration, and writes its parameter sets. The input is the command line, followed
// by the files in the form that `tail -v -n +1 *` prints them.

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "encoder/headers/encoder_parameter_sets.h"
#include "encoder/headers/encoder_sei.h"
#include "encoder_app/config_reader.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;

class NoOutput : public EncoderOutput {
  ResultCode writeNalUnit(std::span<const uint8_t>) override { return ResultCode::Ok; }
  ResultCode writeReconFrame(int, ConstPlanes) override { return ResultCode::Ok; }
};

// A new, empty working directory for the time of one input.
class ScratchFolder {
 public:
  ScratchFolder() {
    fs::create_directory(m_cFolder);
    fs::current_path(m_cFolder);
  }
  ~ScratchFolder() {
    fs::current_path(m_cPrevious);
    fs::remove_all(m_cFolder);
  }

 private:
  fs::path m_cPrevious = fs::current_path();
  fs::path m_cFolder = fs::temp_directory_path() / ("quarvel-fuzz-" + std::to_string(getpid()));
};

// Writes the files and gives the arguments.
std::vector<std::string> unpack(const std::string& input) {
  const std::string opening = "==> ", closing = " <==";
  std::stringstream commandLine;
  std::ofstream file;
  std::ostream* destination = &commandLine;
  std::istringstream lines(input);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(opening) && line.ends_with(closing) && line.size() > opening.size() + closing.size()) {
      file = std::ofstream(line.substr(opening.size(), line.size() - opening.size() - closing.size()));
      destination = &file;
    } else {
      *destination << line << '\n';
    }
  }
  return {std::istream_iterator<std::string>(commandLine), {}};
}

ResultCode fuzzConfig(std::string input) {
  std::ranges::replace(input, '/', '_');  // no name can leave the folder
  const ScratchFolder folder;
  EncoderConfigReader reader;
  TRY(reader.parseCommandLine(unpack(input)));
  const EncoderConfig& config = reader.getConfig();
  if (reader.isHelpWanted() || config.m_bAVCMode) return ResultCode::Ok;

  EncoderParameterSets sets;
  NoOutput output;
  TRY(sets.buildParameterSets(config));
  TRY(sets.write(config, output));
  return writeSeiUnit(makeScalableSei(config, [](const ScalableLayer&) { return ScalableLayerRates{}; }), output);
}

}  // namespace
}  // namespace quarvel

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static_cast<void>(quarvel::fuzzConfig({data, data + size}));
  return 0;
}
