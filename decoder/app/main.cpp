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

// An empty stream gives FileEnded: it has no frame to decode.
ResultCode openFiles(const DecoderConfig& config, AnnexBReader& reader, VideoOutput& output) {
  const ResultCode opened = reader.open(config.m_cBitstreamFile);
  if (opened != ResultCode::Ok && opened != ResultCode::FileEnded) return opened;
  if (isSameFile(config.m_cBitstreamFile, config.m_cYuvOutputFile)) {
    return reportFailure(ResultCode::Failure, "the output file %s is the input file", config.m_cYuvOutputFile.c_str());
  }
  TRY(output.prepare(config.m_cBitstreamFile));
  return opened;
}

int runDecoder(std::span<const char* const> arguments) {
  std::printf("Quarvel %s Decoder\n\n\n", kVersionText);
  DecoderConfig config;
  if (config.parseCommandLine(arguments) != ResultCode::Ok) return kBadCommandLine;

  AnnexBReader reader;
  VideoOutput output(config.m_cYuvOutputFile, config.m_iMaxPocDiff);
  const ResultCode opened = openFiles(config, reader, output);
  if (opened != ResultCode::Ok && opened != ResultCode::FileEnded) return static_cast<int>(opened);
  // The frames written before a failure stay, and the count says how many they are.
  const ResultCode decoded =
      opened == ResultCode::Ok ? DecoderApplication(reader, output, config.m_eErrorConcealment).decode() : opened;
  std::printf("\n %d frames decoded\n", output.getFrameCount());
  std::fflush(stdout);
  const ResultCode finished = output.finish();
  return decoded != ResultCode::Ok || output.hasFailed() ? kDecodingFailed : static_cast<int>(finished);
}

}  // namespace
}  // namespace quarvel

int main(int argc, char** argv) { return quarvel::runDecoder({argv, static_cast<size_t>(argc)}); }
