#include "encoder_app/output_files.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "common/base/report.h"
#include "common/io/bitstream_file_writer.h"
#include "common/io/raw_file.h"
#include "common/io/yuv_file.h"
#include "encoder/layer/sip_files.h"
#include "encoder/refinement/refinement_rate.h"
#include "encoder/slice/motion_info_file.h"
#include "encoder_app/stream_output.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;

constexpr int kMostLinks = 40;

std::string getFolder(const fs::path& name) { return name.has_parent_path() ? name.parent_path().string() : "."; }

// /dev/stdout and /dev/fd/3 lead into /proc, to a descriptor of this process: there is no folder to put a new file in.
bool isDescriptor(const fs::path& name) {
  std::error_code ignored;
  return fs::weakly_canonical(fs::absolute(getFolder(name), ignored), ignored).string().starts_with("/proc/");
}

// The file that an output of this name replaces, found by following its symbolic links; none if the output is written
// directly.
std::optional<fs::path> findReplacedFile(fs::path name) {
  std::error_code ignored;
  for (int links = 0; !name.empty() && !isDescriptor(name); ++links) {
    const fs::file_status status = fs::symlink_status(name, ignored);
    if (!fs::is_symlink(status)) {
      return fs::exists(status) && !fs::is_regular_file(status) ? std::nullopt : std::optional(name);
    }
    const fs::path link = fs::read_symlink(name, ignored);
    if (link.empty() || links == kMostLinks) break;
    name = name.parent_path() / link;  // an absolute link replaces the whole name
  }
  return std::nullopt;
}

// A file that an earlier run left under the name is removed first; otherwise the name is created and removed again,
// which also shows that its folder allows the rename.
bool mayCreateTemporary(const std::string& name) {
  std::error_code ignored;
  const fs::file_status status = fs::symlink_status(name, ignored);
  if (fs::exists(status)) return !fs::is_directory(status) && access(getFolder(name).c_str(), W_OK | X_OK) == 0;
  std::FILE* file = std::fopen(name.c_str(), "wbx");
  if (!file) return false;
  std::fclose(file);
  return std::remove(name.c_str()) == 0;
}

std::string joinNames(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

}  // namespace

OutputFiles::OutputFiles(const EncoderConfig& config, const std::string& streamFile) {
  for (const LayerConfig& layer : config.getLayers()) {
    const int index = layer.m_iLayerIndex;
    add(layer.m_cReconFile, YuvFileWriter::kOpenFailure, index, &LayerConfig::m_cReconFile);
    if (config.m_bAVCMode) continue;  // the single-layer coder writes no side files
    if (SipFiles::writesAnalysis(layer)) {
      add(layer.m_cSipAnalysisFile, "cannot create SIP file '%s'", index, &LayerConfig::m_cSipAnalysisFile);
    }
    if (layer.m_eMotionInfoMode == MotionInfoMode::Write) {
      add(layer.m_cMotionInfoFile, MotionInfoFile::kOpenFailure, index, &LayerConfig::m_cMotionInfoFile);
    }
    if (RefinementRate::writesAnalysis(layer)) {
      add(layer.m_cFgsRateFile, RefinementRate::kCreateFailure, index, &LayerConfig::m_cFgsRateFile);
    }
  }
  add(streamFile, BitstreamFileWriter::kOpenFailure, -1, nullptr);
  if (!config.m_bAVCMode) m_cCollectedStream = StreamOutput::getCollectingName(streamFile);
}

void OutputFiles::add(const std::string& name, const char* openFailure, int layer, std::string LayerConfig::*field) {
  Output output{.name = name, .written = name, .openFailure = openFailure, .layer = layer, .field = field};
  if (const std::optional<fs::path> target = findReplacedFile(name)) {
    output.target = target->string();
    output.written = getTemporaryName(output.target);
  }
  m_acOutputs.push_back(output);
}

std::vector<std::string> OutputFiles::getNames() const {
  std::vector<std::string> names;
  for (const Output& output : m_acOutputs) {
    names.push_back(output.name);
    if (!output.isDirect()) names.push_back(output.written);
  }
  if (!m_cCollectedStream.empty()) names.push_back(m_cCollectedStream);
  return names;
}

EncoderConfig OutputFiles::redirect(EncoderConfig config) const {
  for (const Output& output : m_acOutputs) {
    if (output.field) config.getLayer(output.layer).*output.field = output.written;
  }
  return config;
}

ResultCode OutputFiles::check() const {
  for (const Output& output : m_acOutputs) {
    if (output.isDirect()) {
      if (!mayWriteFile(output.name))
        return reportFailure(ResultCode::Failure, output.openFailure, output.name.c_str());
      continue;
    }
    // A file that may not be written now is not replaced either.
    std::error_code ignored;
    if (fs::exists(output.target, ignored) && !mayWriteFile(output.target)) {
      return reportFailure(ResultCode::Failure, output.openFailure, output.name.c_str());
    }
    if (!mayCreateTemporary(output.written)) {
      return reportFailure(ResultCode::Failure, output.openFailure, output.written.c_str());
    }
  }
  if (!m_cCollectedStream.empty() && !mayCreateTemporary(m_cCollectedStream)) {
    return reportFailure(ResultCode::Failure, BitstreamFileWriter::kOpenFailure, m_cCollectedStream.c_str());
  }
  return ResultCode::Ok;
}

std::vector<std::string> OutputFiles::getTemporaryFiles() const {
  std::vector<std::string> names;
  for (const Output& output : m_acOutputs) {
    if (!output.isDirect()) names.push_back(output.written);
  }
  if (!m_cCollectedStream.empty()) names.push_back(m_cCollectedStream);
  return names;
}

void OutputFiles::removeStaleTemporaries() {
  m_bWriting = true;
  std::error_code ignored;
  for (const std::string& name : getTemporaryFiles()) fs::remove(name, ignored);
}

ResultCode OutputFiles::commit() const {
  for (auto output = m_acOutputs.begin(); output != m_acOutputs.end(); ++output) {
    if (output->isDirect()) continue;
    std::error_code ignored;
    // The new file keeps the permissions of the one it replaces, as it would if it had been written in place.
    const fs::file_status replaced = fs::status(output->target, ignored);
    if (fs::exists(replaced)) fs::permissions(output->written, replaced.permissions(), ignored);
    if (std::rename(output->written.c_str(), output->target.c_str()) == 0) continue;

    std::string text = "cannot rename " + output->written + " to " + output->target + ": " + std::strerror(errno);
    std::vector<std::string> placed, waiting;
    for (auto other = m_acOutputs.begin(); other != m_acOutputs.end(); ++other) {
      if (other->isDirect()) continue;
      if (other < output) placed.push_back(other->name);
      if (other >= output) waiting.push_back(other->name + " (this run's output is in " + other->written + ")");
    }
    if (!placed.empty()) text += "\nin place: " + joinNames(placed);
    text += "\nleft as they were: " + joinNames(waiting);
    return reportFailure(ResultCode::Failure, "%s", text.c_str());
  }
  return ResultCode::Ok;
}

ResultCode OutputFiles::reportFailedRun(ResultCode failure) const {
  std::vector<std::string> partial;
  for (const std::string& name : m_bWriting ? getTemporaryFiles() : std::vector<std::string>{}) {
    std::error_code ignored;
    if (fs::exists(fs::symlink_status(name, ignored))) partial.push_back(name);
  }
  if (partial.empty()) return reportFailure(failure, "the files of an earlier run are unchanged");
  return reportFailure(failure, "the files of an earlier run are unchanged; the partial output of this run is in %s",
                       joinNames(partial).c_str());
}

}  // namespace quarvel
