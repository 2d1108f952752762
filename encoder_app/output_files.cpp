/*
 * Keeps a run's outputs away from its inputs and from one another, and renames them into place at
 * the end. The constructor lists the outputs that the configuration calls for and looks up where
 * each input leads. checkNames and placeReport come before coding; prepare then claims the
 * temporary files, after which redirect and the stream getters give the names to write to. A run
 * ends in commit or abandon, and commit itself turns to abandon when a temporary file is found
 * missing before the first rename.
 */
#include "encoder_app/output_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "common/base/report.h"
#include "common/io/bitstream_file_writer.h"
#include "common/io/standard_streams.h"
#include "common/io/yuv_file.h"
#include "encoder/layer/sip_files.h"
#include "encoder/refinement/refinement_rate.h"
#include "encoder/slice/motion_info_file.h"
#include "encoder_app/stream_output.h"

namespace quarvel {
namespace {

std::string joinNames(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// The files that a run reads besides its configuration files.
void addFilesRead(const LayerConfig& layer, std::vector<std::string>& files) {
  files.push_back(layer.m_cInputFile);
  files.push_back(layer.m_cEncSIPFile);
  for (const ToneMapConfig* map : {&layer.m_cLumaToneMap, &layer.m_cChromaToneMap}) {
    if (map->m_eMode == ToneMapSource::LookupFile || map->m_eMode == ToneMapSource::SegmentFile) {
      files.push_back(map->m_cFile);
    }
  }
  if (layer.m_eMotionInfoMode == MotionInfoMode::Read) files.push_back(layer.m_cMotionInfoFile);
  // One name serves both directions, so it is listed as an input only where the layer does not
  // write it.
  if (!RefinementRate::writesAnalysis(layer)) files.push_back(layer.m_cFgsRateFile);
}

std::vector<std::string> getFilesRead(const EncoderConfig& config) {
  std::vector<std::string> files;
  for (const LayerConfig& layer : config.getLayers()) addFilesRead(layer, files);
  return files;
}

ResultCode refuseClash(const std::vector<FilePlace>& written, const std::vector<FilePlace>& read) {
  // Inputs are not compared with each other here, so several layers may read the same file.
  for (const FilePlace& place : written) {
    for (const FilePlace& other : read) {
      if (place.destroys(other)) {
        return reportFailure(ResultCode::InvalidValue, "writing %s would destroy %s", place.name.c_str(),
                             other.name.c_str());
      }
    }
  }
  return ResultCode::Ok;
}

// The second of two outputs that are one file would overwrite the first.
ResultCode refuseRepeat(const std::vector<FilePlace>& written) {
  for (auto place = written.begin(); place != written.end(); ++place) {
    const auto earlier =
        std::find_if(written.begin(), place, [&](const FilePlace& other) { return other.mixesWith(*place); });
    if (earlier != place) {
      return reportFailure(ResultCode::InvalidValue, "%s and %s would be written to one file", earlier->name.c_str(),
                           place->name.c_str());
    }
  }
  return ResultCode::Ok;
}

}  // namespace

OutputFiles::OutputFiles(const EncoderConfig& config, const std::string& streamFile)
    : m_acInputs(getFilesRead(config)) {
  // Looked up once and kept: checkNames and claimAll both judge the outputs against these same
  // places.
  for (const std::string& name : m_acInputs) m_acInputPlaces.push_back(findReadPlace(name));
  for (const LayerConfig& layer : config.getLayers()) {
    const int index = layer.m_iLayerIndex;
    // The member pointer records which name in the layer's configuration redirect has to replace
    // later.
    add(layer.m_cReconFile, YuvFileWriter::kOpenFailure, index, &LayerConfig::m_cReconFile);
    if (config.m_bAVCMode) continue;  // the single-layer coder writes no side files
    if (SipFiles::writesAnalysis(layer)) {
      add(layer.m_cSipAnalysisFile, SipFiles::kCreateFailure, index, &LayerConfig::m_cSipAnalysisFile);
    }
    if (layer.m_eMotionInfoMode == MotionInfoMode::Write) {
      add(layer.m_cMotionInfoFile, MotionInfoFile::kOpenFailure, index, &LayerConfig::m_cMotionInfoFile);
    }
    if (RefinementRate::writesAnalysis(layer)) {
      add(layer.m_cFgsRateFile, RefinementRate::kCreateFailure, index, &LayerConfig::m_cFgsRateFile);
    }
  }
  // This must stay the last add: getStreamFile, getCollectingName, checkNames, getPlaces and
  // claimAll take the stream from back().
  add(streamFile, BitstreamFileWriter::kOpenFailure, -1, nullptr);
  m_bCollects = !config.m_bAVCMode;
}

void OutputFiles::add(const std::string& name, const char* openFailure, int layer, std::string LayerConfig::*field) {
  m_acOutputs.push_back({.file = OutputFile(name, openFailure), .layer = layer, .field = field});
}

std::string OutputFiles::getCollectingName() const {
  const OutputFile& stream = m_acOutputs.back().file;
  // An empty result has two causes: the run does not collect, or the stream offers no name beside
  // it. claimAll rules out the first before it asks, so there an empty name calls for an unnamed
  // file.
  return m_bCollects ? stream.getNameBeside(StreamOutput::kCollectingKind) : "";
}

std::vector<FilePlace> OutputFiles::getPlaces() const {
  std::vector<FilePlace> places;
  for (const Output& output : m_acOutputs) places.push_back(output.file.getPlace());
  for (const Output& output : m_acOutputs) {
    if (!output.file.isDirect()) places.push_back(output.file.getTemporaryPlace());
  }
  if (m_bCollects) places.push_back(m_acOutputs.back().file.getPlaceBeside(StreamOutput::kCollectingKind));
  return places;
}

ResultCode OutputFiles::checkNames(const std::vector<std::string>& configFiles) const {
  if (m_acOutputs.back().file.getName().empty()) {
    return reportFailure(ResultCode::InvalidValue, "the output file has no name: give one by OutputFile or -bf");
  }
  // Names and places are gathered separately: the lock test works on names, the clash test on the
  // places that they lead to.
  std::vector<std::string> read = configFiles;
  std::ranges::copy(m_acInputs, std::back_inserter(read));
  for (const std::string& name : read) {
    if (isHeldByLiveRun(name)) {
      return reportFailure(ResultCode::InvalidValue, "%s is in use: a live process holds its lock", name.c_str());
    }
  }
  for (const Output& output : m_acOutputs) TRY(output.file.checkName());
  std::vector<FilePlace> places;
  for (const std::string& name : configFiles) places.push_back(findReadPlace(name));
  std::ranges::copy(m_acInputPlaces, std::back_inserter(places));
  const std::vector<FilePlace> written = getPlaces();
  TRY(refuseClash(written, places));
  return refuseRepeat(written);
}

ResultCode OutputFiles::prepare() {
  // Every output is checked before the first is claimed, so a failed check returns with no claim
  // to undo.
  for (const Output& output : m_acOutputs) TRY(output.file.check());
  // claimAll stops at its first failure, with earlier outputs already claimed; discardAll then
  // goes over all of them, claimed or not, and the collecting file.
  if (const ResultCode claimed = claimAll(); claimed != ResultCode::Ok) {
    discardAll();
    return claimed;
  }
  return ResultCode::Ok;
}

void OutputFiles::placeReport(HeldReport& report) {
  std::vector<OutputFile*> files;
  for (Output& output : m_acOutputs) files.push_back(&output.file);
  // The qualification is needed: without it the name would find this member function, which takes
  // no list of files.
  quarvel::placeReport(report, files);
}

ResultCode OutputFiles::claimAll() {
  for (Output& output : m_acOutputs) TRY(output.file.claim(m_acInputPlaces));
  if (!m_bCollects) return ResultCode::Ok;
  if (getCollectingName().empty()) return m_cCollected.createUnnamed();
  return m_acOutputs.back().file.claimBeside(m_cCollected, StreamOutput::kCollectingKind, m_acInputPlaces);
}

void OutputFiles::discardAll() {
  for (Output& output : m_acOutputs) output.file.discard();
  m_cCollected.remove();
}

EncoderConfig OutputFiles::redirect(EncoderConfig config) const {
  for (const Output& output : m_acOutputs) {
    // The test of field also keeps the stream's layer of -1 from being used as an index. The
    // configuration is a copy, so the caller's own stays as it was.
    if (output.field) config.getLayer(output.layer).*output.field = output.file.getWrittenName();
  }
  return config;
}

ResultCode OutputFiles::commit() {
  // Whether the removal worked is asked only later, by isInPlace, so a leftover file is reported
  // but does not stop the outputs from being placed.
  m_cCollected.remove();
  // All outputs are looked at before the first rename. If a missing file were noticed only during
  // the renames, some outputs would be new and others old.
  const auto taken = std::ranges::find_if(m_acOutputs, [](const Output& output) { return !output.file.isInPlace(); });
  if (taken != m_acOutputs.end()) {
    static_cast<void>(reportFailure(ResultCode::Failure,
                                    "cannot put %s in place: %s, where this run wrote it, was removed or replaced",
                                    taken->file.getName().c_str(), taken->file.getTemporaryName().c_str()));
    // This fits only while nothing has been renamed, because abandon says that the earlier files
    // are unchanged. A rename that fails below builds its own report for that reason.
    return abandon(ResultCode::Failure);
  }
  for (auto output = m_acOutputs.begin(); output != m_acOutputs.end(); ++output) {
    if (output->file.commit() == ResultCode::Ok) continue;

    std::string text = "cannot rename " + output->file.getTemporaryName() + " to " + output->file.getTarget() + ": " +
                       std::strerror(errno);
    std::vector<std::string> placed, waiting;
    for (auto other = m_acOutputs.begin(); other != m_acOutputs.end(); ++other) {
      if (other->file.isDirect()) continue;
      // With outputs A, B and C and a failure at B, A is listed as placed, and B and C as waiting.
      if (other < output) placed.push_back(other->file.getName());
      if (other >= output) {
        waiting.push_back(other->file.getName() +
                          (other->file.isInPlace() ? " (this run's output is in " + other->file.getTemporaryName() + ")"
                                                   : " (this run's output is lost)"));
      }
    }
    if (!placed.empty()) text += "\nin place: " + joinNames(placed);
    text += "\nnot in place: " + joinNames(waiting);
    if (m_cCollected.isInPlace()) text += "\nalso left: " + m_cCollected.getName();
    return reportFailure(ResultCode::Failure, "%s", text.c_str());
  }
  if (m_cCollected.isInPlace()) {
    // A leftover collecting file does not undo the success: it is reported, and the result stays
    // Ok.
    return reportFailure(ResultCode::Ok, "the outputs are in place, but %s cannot be removed",
                         m_cCollected.getName().c_str());
  }
  return ResultCode::Ok;
}

ResultCode OutputFiles::abandon(ResultCode failure) {
  std::vector<std::string> partial, lost;
  for (Output& output : m_acOutputs) {
    // Kept output is listed by its temporary name, where the data can be found, and lost output by
    // its final name; any other answer adds nothing to the message.
    const OutputFile::Partial left = output.file.keepPartialOutput();
    if (left == OutputFile::Partial::Kept) partial.push_back(output.file.getTemporaryName());
    if (left == OutputFile::Partial::Lost) lost.push_back(output.file.getName());
  }
  if (m_cCollected.isInPlace()) partial.push_back(m_cCollected.getName());
  std::string text = "the files of an earlier run are unchanged";
  if (!partial.empty()) text += "; the partial output of this run is in " + joinNames(partial);
  if (!lost.empty()) text += "; its output for " + joinNames(lost) + " is lost";
  return reportFailure(failure, "%s", text.c_str());
}

}  // namespace quarvel
