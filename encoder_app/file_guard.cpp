#include "encoder_app/file_guard.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "common/base/report.h"
#include "common/io/raw_file.h"
#include "common/io/yuv_file.h"
#include "encoder/layer/sip_files.h"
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

// The second of two outputs that are one file would overwrite the first.
ResultCode refuseRepeat(const std::vector<std::string>& written) {
  for (auto name = written.begin(); name != written.end(); ++name) {
    const auto earlier =
        std::find_if(written.begin(), name, [&](const std::string& other) { return willBeSameFile(other, *name); });
    if (earlier != name) {
      return reportFailure(ResultCode::InvalidValue, "%s and %s would be written to one file", earlier->c_str(),
                           name->c_str());
    }
  }
  return ResultCode::Ok;
}

// Opening to append changes no file, and one that did not exist is removed again.
bool canWrite(const std::string& name) {
  namespace fs = std::filesystem;
  std::error_code ignored;
  const bool existed = fs::exists(fs::symlink_status(name, ignored));
  if (!std::ofstream(name, std::ios::app)) return false;
  if (!existed) fs::remove(name, ignored);
  return true;
}

}  // namespace

ResultCode checkFileNames(const EncoderConfigReader& reader) {
  const EncoderConfig& config = reader.getConfig();
  if (reader.getOutputFile().empty()) {
    return reportFailure(ResultCode::InvalidValue, "the output file has no name: give one by OutputFile or -bf");
  }
  RunFiles files{.read = reader.getFilesRead()};
  for (const LayerConfig& layer : config.getLayers()) addLayerFiles(layer, files);
  std::vector<std::string> streams = {reader.getOutputFile()};
  if (!config.m_bAVCMode) streams.push_back(StreamOutput::getTemporaryName(reader.getOutputFile()));

  TRY(refuseClash(streams, files.read));
  TRY(refuseClash(files.written, files.read));
  TRY(refuseClash(files.written, streams));
  return refuseRepeat(files.written);
}

ResultCode checkOutputs(const EncoderConfig& config, const std::string& streamFile) {
  for (const LayerConfig& layer : config.getLayers()) {
    // The single-layer coder writes no analysis.
    if (!config.m_bAVCMode && SipFiles::writesAnalysis(layer) && !canWrite(layer.m_cSipAnalysisFile)) {
      return reportFailure(ResultCode::Failure, "cannot create SIP file '%s'", layer.m_cSipAnalysisFile.c_str());
    }
  }
  for (const LayerConfig& layer : config.getLayers()) {
    if (!canWrite(layer.m_cReconFile)) {
      return reportFailure(ResultCode::Failure, YuvFileWriter::kOpenFailure, layer.m_cReconFile.c_str());
    }
  }
  const std::string stream = config.m_bAVCMode ? streamFile : StreamOutput::getTemporaryName(streamFile);
  if (!canWrite(stream)) {
    return reportFailure(ResultCode::Failure, BitstreamFileWriter::kOpenFailure, stream.c_str());
  }
  return ResultCode::Ok;
}

}  // namespace quarvel
