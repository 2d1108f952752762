#include <cstdio>
#include <string>
#include <vector>

#include "common/base/version.h"
#include "encoder/refinement/refinement_rate.h"
#include "encoder_app/config_reader.h"
#include "encoder_app/encoder_application.h"
#include "encoder_app/file_guard.h"

int main(int argc, char** argv) {
  using namespace quarvel;
  constexpr int kBadConfiguration = -3;
  std::printf("Quarvel %s Encoder\n\n\n", kVersionText);

  EncoderConfigReader reader;
  const ResultCode parsed = reader.parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (reader.isHelpWanted()) {
    EncoderConfigReader::printUsage();
    return 0;
  }
  if (parsed != ResultCode::Ok || checkFileNames(reader) != ResultCode::Ok) {
    EncoderConfigReader::printUsage();
    return kBadConfiguration;
  }
  if (const ResultCode result = deriveRefinementLayers(reader.getConfig()); result != ResultCode::Ok) return static_cast<int>(result);
  return static_cast<int>(EncoderApplication(reader.getConfig()).encode(reader.getOutputFile()));
}
