#include <cstdio>
#include <string>
#include <vector>

#include "common/base/version.h"
#include "encoder/refinement/refinement_rate.h"
#include "encoder_app/config_reader.h"
#include "encoder_app/encoder_application.h"
#include "encoder_app/file_guard.h"

namespace quarvel {
namespace {

constexpr int kBadConfiguration = -3;

ResultCode encode(EncoderConfig& config, const std::string& outputFile) {
  TRY(deriveRefinementLayers(config));
  return EncoderApplication(config, outputFile).encode();
}

int runEncoder(const std::vector<std::string>& arguments) {
  std::printf("Quarvel %s Encoder\n\n\n", kVersionText);
  EncoderConfigReader reader;
  const ResultCode parsed = reader.parseCommandLine(arguments);
  if (reader.isHelpWanted()) {
    EncoderConfigReader::printUsage();
    return 0;
  }
  if (parsed != ResultCode::Ok || checkFileNames(reader) != ResultCode::Ok) {
    EncoderConfigReader::printUsage();
    return kBadConfiguration;
  }
  return static_cast<int>(encode(reader.getConfig(), reader.getOutputFile()));
}

}  // namespace
}  // namespace quarvel

int main(int argc, char** argv) { return quarvel::runEncoder({argv + 1, argv + argc}); }
