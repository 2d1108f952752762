#include "encoder_app/file_guard.h"

#include <filesystem>

#include "common/base/report.h"
#include "common/io/raw_file.h"
#include "encoder_app/stream_output.h"

namespace quarvel {
namespace {

struct RunFiles {
  std::vector<std::string> read;
  std::vector<std::string> written;
};

void addLayerFiles(const LayerConfig& layer, RunFiles& files) {
  files.read.push_back(layer.m_cInputFile);
  files.read.push_back(layer.m_cEncSIPFile);
  files.written.push_back(layer.m_cReconFile);
  files.written.push_back(layer.m_cSipAnalysisFile);
  for (const ToneMapConfig* map : {&layer.m_cLumaToneMap, &layer.m_cChromaToneMap}) {
    if (map->m_eMode == ToneMapSource::LookupFile || map->m_eMode == ToneMapSource::SegmentFile) {
      files.read.push_back(map->m_cFile);
    }
  }
  if (layer.m_eMotionInfoMode != MotionInfoMode::Off) {
    (layer.m_eMotionInfoMode == MotionInfoMode::Write ? files.written : files.read).push_back(layer.m_cMotionInfoFile);
  }
  const bool writesRates = layer.m_eFgsRateFileMode == FgsRateFileMode::Analyse && !layer.m_bInterLayerRateGiven;
  (writesRates ? files.written : files.read).push_back(layer.m_cFgsRateFile);
}

// Also for two names of a file that does not exist yet.
bool willBeSameFile(const std::string& first, const std::string& second) {
  namespace fs = std::filesystem;
  std::error_code ignored;
  if (fs::exists(first, ignored)) return isSameFile(first, second);
  const auto resolve = [&](const std::string& name) {
    return fs::weakly_canonical(fs::absolute(name, ignored), ignored);
  };
  return !resolve(first).empty() && resolve(first) == resolve(second);
}

ResultCode refuseClash(const std::vector<std::string>& written, const std::vector<std::string>& others) {
  for (const std::string& name : written) {
    for (const std::string& other : others) {
      if (willBeSameFile(name, other)) {
        return reportFailure(ResultCode::InvalidValue, "writing %s would destroy %s", name.c_str(), other.c_str());
      }
    }
  }
  return ResultCode::Ok;
}

}  // namespace

ResultCode checkFileNames(const EncoderConfigReader& reader) {
  const EncoderConfig& config = reader.getConfig();
  RunFiles files{.read = reader.getFilesRead()};
  for (const LayerConfig& layer : config.getLayers()) addLayerFiles(layer, files);
  std::vector<std::string> streams = {reader.getOutputFile()};
  if (!config.m_bAVCMode) streams.push_back(StreamOutput::getTemporaryName(reader.getOutputFile()));

  TRY(refuseClash(streams, files.read));
  TRY(refuseClash(files.written, files.read));
  return refuseClash(files.written, streams);
}

}  // namespace quarvel
