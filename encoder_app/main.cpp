#include <cstdio>
#include <string>
#include <vector>

#include "common/base/version.h"
#include "common/io/standard_streams.h"
#include "encoder/refinement/refinement_rate.h"
#include "encoder_app/config_reader.h"
#include "encoder_app/encoder_application.h"
#include "encoder_app/output_files.h"

namespace quarvel {
namespace {

constexpr int kFailure = -1;
constexpr int kBadConfiguration = -3;

ResultCode encode(EncoderConfigReader& reader, OutputFiles outputs) {
  TRY(deriveRefinementLayers(reader.getConfig()));
  return EncoderApplication(reader.getConfig(), std::move(outputs), reader.getSources()).encode();
}

// The names of the outputs are known only once every option and configuration file has been read, so the report
// is held until then: where an output is standard output, all of it goes to standard error, as it does for a refused
// run where any argument names standard output. The names are checked first, while /dev/stdout still leads to where
// the data goes. Help that was asked for is no refusal: it stays on standard output.
int runEncoder(const std::vector<std::string>& arguments) {
  if (openStandardDescriptors() != ResultCode::Ok) return kFailure;
  HeldReport report;
  std::printf("Quarvel %s Encoder\n\n\n", kVersionText);
  EncoderConfigReader reader;
  ResultCode checked = reader.parseCommandLine(arguments);
  if (checked == ResultCode::Ok && reader.isHelpWanted()) {
    report.release();
    EncoderConfigReader::printUsage();
    return 0;
  }
  // A run refused on the way names the outputs read up to there.
  OutputFiles outputs(reader.getConfig(), reader.getOutputFile());
  if (checked == ResultCode::Ok) checked = outputs.checkNames(reader.getFilesRead());
  if (checked != ResultCode::Ok) keepRefusalOffStandardOutput(arguments);
  outputs.placeReport(report);
  if (checked != ResultCode::Ok) {
    EncoderConfigReader::printUsage();
    return kBadConfiguration;
  }
  return static_cast<int>(encode(reader, std::move(outputs)));
}

}  // namespace
}  // namespace quarvel

int main(int argc, char** argv) { return quarvel::runEncoder({argv + 1, argv + argc}); }
