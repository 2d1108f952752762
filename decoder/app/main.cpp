#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/base/report.h"
#include "common/base/version.h"
#include "common/io/output_path.h"
#include "common/io/standard_streams.h"
#include "decoder/app/decoder_application.h"
#include "decoder/app/decoder_config.h"
#include "decoder/app/video_output.h"
#include "decoder/layer/status_lines.h"

namespace quarvel {
namespace {

// A file that cannot be opened or closed ends the program with its own result code.
constexpr int kFailure = -1;
constexpr int kBadCommandLine = -2;
constexpr int kDecodingFailed = -5;

// An empty stream gives FileEnded: it has no frame to decode.
ResultCode openInput(const DecoderConfig& config, const VideoOutput& output, AnnexBReader& reader) {
  const ResultCode opened = reader.open(config.m_cBitstreamFile);
  if (opened != ResultCode::Ok && opened != ResultCode::FileEnded) return opened;
  if (output.getPlace().destroys(getPlaceOf(reader.getDescriptor(), config.m_cBitstreamFile))) {
    return reportFailure(ResultCode::Failure, "the output file %s is the stream %s", config.m_cYuvOutputFile.c_str(),
                         config.m_cBitstreamFile.c_str());
  }
  return opened;
}

// Names the layers that had pictures concealed, and how many.
void printConcealedPictures(const std::array<int, kMaxLayers>& pictures) {
  const std::string text = listByLayer(pictures);
  if (!text.empty()) std::printf(" concealed pictures: %s\n", text.c_str());
}

// Concealment takes layer 0 for a plain AVC stream, so the output lacks what its quality levels above 0 add.
void printPassedOverQualityUnits(int units) {
  if (units > 0) std::fprintf(stderr, "-ec decodes no quality level above 0 of layer 0: %d units passed over\n", units);
}

// The report is held until the output is known: where it is standard output, all of the report goes to standard
// error, as it does for a refused command line where any argument names standard output. The input is compared with
// the output first, while /dev/stdout still leads to where the data goes.
int runDecoder(std::span<const char* const> arguments) {
  if (openStandardDescriptors() != ResultCode::Ok) return kFailure;
  HeldReport report;
  std::printf("Quarvel %s Decoder\n\n\n", kVersionText);
  DecoderConfig config;
  const bool parsed = config.parseCommandLine(arguments) == ResultCode::Ok;
  VideoOutput output(config.m_cYuvOutputFile, config.m_iMaxPocDiff);
  AnnexBReader reader;
  ResultCode opened = parsed ? openInput(config, output, reader) : ResultCode::Failure;
  if (!parsed) {
    const auto given = arguments.subspan(arguments.empty() ? 0 : 1);  // without the program's name
    keepRefusalOffStandardOutput(std::vector<std::string>(given.begin(), given.end()));
  }
  output.placeReport(report);
  if (!parsed) return kBadCommandLine;
  if (opened == ResultCode::Ok || opened == ResultCode::FileEnded) {
    const FilePlace input = getPlaceOf(reader.getDescriptor(), config.m_cBitstreamFile);
    if (const ResultCode prepared = output.prepare(input); prepared != ResultCode::Ok) opened = prepared;
  }
  if (opened != ResultCode::Ok && opened != ResultCode::FileEnded) return static_cast<int>(opened);
  // The frames written before a failure stay, and the count says how many they are.
  std::optional<DecoderApplication> application;
  if (opened == ResultCode::Ok) application.emplace(reader, output, config.m_eErrorConcealment);
  const ResultCode decoded = application ? application->decode() : opened;
  if (application) printPassedOverQualityUnits(application->getPassedOverQualityUnits());
  std::printf("\n %d frames decoded\n", output.getFrameCount());
  if (application) printConcealedPictures(application->getConcealedPictures());
  std::fflush(stdout);
  const ResultCode finished = output.finish();
  // A stream that gives no frame is a failure too: it may hold parameter sets alone, or only pictures that cannot be
  // decoded.
  const bool failed = decoded != ResultCode::Ok || output.hasFailed() || output.getFrameCount() == 0;
  return failed ? kDecodingFailed : static_cast<int>(finished);
}

}  // namespace
}  // namespace quarvel

int main(int argc, char** argv) { return quarvel::runDecoder({argv, static_cast<size_t>(argc)}); }
