/*
 * Finds input files too short for the frames their layers will read, by setting the bytes left in
 * each regular file against the frame count times the frame size. Short files are gathered first,
 * one entry per name, and reported afterwards, so that one call names them all. Sources that are
 * not regular files are passed over.
 */
#include "encoder_app/source_lengths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "common/base/report.h"
#include "common/io/raw_file.h"
#include "common/io/yuv_file.h"

namespace quarvel {
namespace {

// The bytes that a reader of the file will find, or none for a file that is no regular one or cannot be looked at:
// opening it says what is wrong.
std::optional<int64_t> findRegularFileBytes(const std::string& name) {
  struct stat status {};
  if (const std::optional<int> descriptor = findProcessDescriptor(name)) {
    // Seeking by 0 only asks for the position. In a file of 1000 bytes with the descriptor at 400,
    // 600 are left; past the end the answer is 0.
    const off_t place = lseek(*descriptor, 0, SEEK_CUR);
    if (fstat(*descriptor, &status) != 0 || !S_ISREG(status.st_mode) || place < 0) return std::nullopt;
    return std::max<int64_t>(0, status.st_size - place);
  }
  if (stat(name.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return status.st_size;
}

}  // namespace

// The frame count rounds up, because instant 0 counts: with a shift of 2 the step is 4, and 10
// frames to encode give (10 + 3) / 4 = 3, at instants 0, 4 and 8.
SourceDemand getSourceDemand(const EncoderConfig& config, const LayerConfig& layer) {
  const int64_t step = int64_t{1} << layer.m_iFrameRateShift;
  return {.layer = layer.m_iLayerIndex,
          .format = layer.m_cFormat,
          .step = step,
          .frames = (config.m_iFramesToBeEncoded + step - 1) / step,
          .frameBytes = getYuvFrameBytes(layer.m_cFormat),
          .framesToBeEncoded = config.m_iFramesToBeEncoded,
          .frameRate = config.m_dFrameRate,
          .frameRateIn = layer.m_dFrameRateIn};
}

ResultCode reportTooFewFrames(const std::string& name, int64_t held, const SourceDemand& demand) {
  const std::string taken = demand.step == 1 ? "every one" : "one in " + std::to_string(demand.step);
  const int sampleBytes = getYuvSampleBytes(demand.format);
  return reportFailure(
      ResultCode::FileEnded,
      "YUV input file %s holds too few frames: %lld of the %lld that the run reads, frames of %dx%d at "
      "%d byte%s a sample. FramesToBeEncoded (or -frms) is %d at FrameRate %g, and layer %d takes %s "
      "at its FrameRateIn %g",
      name.c_str(), static_cast<long long>(held), static_cast<long long>(demand.frames), demand.format.width,
      demand.format.height, sampleBytes, sampleBytes == 1 ? "" : "s", demand.framesToBeEncoded, demand.frameRate,
      demand.layer, taken.c_str(), demand.frameRateIn);
}

ResultCode checkSourceLengths(const EncoderConfig& config) {
  struct ShortSource {
    std::string name;
    int64_t bytes = 0;
    SourceDemand demand;  // of the layer that reads the most of it
  };
  std::vector<ShortSource> sources;
  for (const LayerConfig& layer : config.getLayers()) {
    const SourceDemand demand = getSourceDemand(config, layer);
    const std::optional<int64_t> bytes = findRegularFileBytes(layer.m_cInputFile);
    // A frame size of 0 or less is skipped because the report below divides by it.
    if (!bytes || demand.frameBytes <= 0 || *bytes >= demand.getBytes()) continue;
    // Names are compared as written, so two paths to one file are reported apart.
    const auto named = std::ranges::find(sources, layer.m_cInputFile, &ShortSource::name);
    if (named == sources.end()) {
      sources.push_back({.name = layer.m_cInputFile, .bytes = *bytes, .demand = demand});
    } else if (demand.getBytes() > named->demand.getBytes()) {
      // If two layers want 150 and 300 frames of equal size, the one message speaks of 300.
      named->demand = demand;
    }
  }
  ResultCode result = ResultCode::Ok;
  for (const ShortSource& source : sources) {
    // The division drops a partial frame: 1000 bytes at 384 a frame count as 2.
    result = reportTooFewFrames(source.name, source.bytes / source.demand.frameBytes, source.demand);
  }
  return result;
}

}  // namespace quarvel
