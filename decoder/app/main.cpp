#include <cstdio>

#include "common/base/report.h"
#include "common/base/version.h"
#include "common/io/raw_file.h"
#include "decoder/app/decoder_application.h"
#include "decoder/app/decoder_config.h"
#include "decoder/app/video_output.h"

namespace quarvel {
namespace {

// A file that cannot be opened or closed ends the program with its own result code.
constexpr int kBadCommandLine = -2;
constexpr int kDecodingFailed = -5;

ResultCode openFiles(const DecoderConfig& config, AnnexBReader& reader, const VideoOutput& output) {
  TRY(reader.open(config.m_cBitstreamFile));
  if (isSameFile(config.m_cBitstreamFile, config.m_cYuvOutputFile)) {
    return reportFailure(ResultCode::Failure, "the output file %s is the input file", config.m_cYuvOutputFile.c_str());
  }
  return output.check();
}

int runDecoder(std::span<const char* const> arguments) {
  std::printf("Quarvel %s Decoder\n\n\n", kVersionText);
  DecoderConfig config;
  if (config.parseCommandLine(arguments) != ResultCode::Ok) return kBadCommandLine;

  AnnexBReader reader;
  VideoOutput output(config.m_cYuvOutputFile, config.m_iMaxPocDiff);
  if (const ResultCode result = openFiles(config, reader, output); result != ResultCode::Ok) {
    return static_cast<int>(result);
  }
  // The frames written before a failure stay, and the count says how many they are.
  const ResultCode decoded = DecoderApplication(reader, output, config.m_eErrorConcealment).decode();
  std::printf("\n %d frames decoded\n", output.getFrameCount());
  if (output.getFrameCount() == 0) {
    std::fflush(stdout);
    std::fprintf(stderr, "no frame was written: %s is left as it was\n", config.m_cYuvOutputFile.c_str());
  }
  const ResultCode closed = output.close();
  return decoded != ResultCode::Ok ? kDecodingFailed : static_cast<int>(closed);
}

}  // namespace
}  // namespace quarvel

int main(int argc, char** argv) { return quarvel::runDecoder({argv, static_cast<size_t>(argc)}); }
