/*
 * Refuses a run whose outputs would destroy an input or each other. checkFileNames collects the
 * configuration files and the files that the layers read, refuses any that a live run holds, and
 * then compares the output names with these inputs and with one another. The helpers return at the
 * first conflict, so a single one is reported even where several exist.
 */
#include "encoder_app/file_guard.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <filesystem>
#include <iterator>

#include "common/base/report.h"
#include "common/io/folder.h"
#include "common/io/raw_file.h"
#include "common/io/temporary_file.h"
#include "encoder/refinement/refinement_rate.h"
#include "encoder_app/output_files.h"

namespace quarvel {
namespace {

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
  if (!RefinementRate::writesAnalysis(layer)) files.push_back(layer.m_cFgsRateFile);
}

// Also for two names of a file that does not exist yet.
bool willBeSameFile(const std::string& first, const std::string& second) {
  namespace fs = std::filesystem;
  // Errors are not reported but shape the answer: where exists fails, it returns false, and the
  // names are compared as paths instead.
  std::error_code ignored;
  if (fs::exists(first, ignored)) return isSameFile(first, second);
  const auto resolve = [&](const std::string& name) {
    return fs::weakly_canonical(fs::absolute(name, ignored), ignored);
  };
  // With /work as the current folder, out.yuv and ./out.yuv both resolve to /work/out.yuv and
  // count as one file. A path that cannot be resolved comes back empty, and the test for that
  // keeps two failures from passing as a match.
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

// Two outputs into one pipe, FIFO, socket or device would mix their data, as two into one file would; only /dev/null
// takes any number.
bool willMix(const std::string& first, const std::string& second) {
  if (willBeSameFile(first, second)) return true;
  struct stat one {
  }, other{};
  const dev_t null = makedev(1, 3);
  // isSameFile reads the two structures only after both stat calls have filled them. The exemption
  // compares st_rdev, the device that a node stands for, and not st_dev, the file system that
  // holds the node.
  return stat(first.c_str(), &one) == 0 && stat(second.c_str(), &other) == 0 && isSameFile(one, other) &&
         !S_ISREG(one.st_mode) && !(S_ISCHR(one.st_mode) && one.st_rdev == null);
}

// The second of two outputs that are one file would overwrite the first.
ResultCode refuseRepeat(const std::vector<std::string>& written) {
  for (auto name = written.begin(); name != written.end(); ++name) {
    // The search stops before name itself, so no entry meets itself, and a result equal to name
    // means that nothing matched. With a, b, a the third entry finds the first, and both are
    // reported.
    const auto earlier =
        std::find_if(written.begin(), name, [&](const std::string& other) { return willMix(other, *name); });
    if (earlier != name) {
      return reportFailure(ResultCode::InvalidValue, "%s and %s would be written to one file", earlier->c_str(),
                           name->c_str());
    }
  }
  return ResultCode::Ok;
}

}  // namespace

std::vector<std::string> getFilesRead(const EncoderConfig& config) {
  std::vector<std::string> files;
  for (const LayerConfig& layer : config.getLayers()) addFilesRead(layer, files);
  return files;
}

ResultCode checkFileNames(const EncoderConfigReader& reader, const OutputFiles& outputs) {
  const EncoderConfig& config = reader.getConfig();
  if (reader.getOutputFile().empty()) {
    return reportFailure(ResultCode::InvalidValue, "the output file has no name: give one by OutputFile or -bf");
  }
  std::vector<std::string> read = reader.getFilesRead();
  std::ranges::copy(getFilesRead(config), std::back_inserter(read));
  for (const std::string& name : read) {
    if (isHeldByLiveRun(name)) {
      return reportFailure(ResultCode::InvalidValue, "%s is in use: a live process holds its lock", name.c_str());
    }
  }
  TRY(outputs.checkNames());
  const std::vector<std::string> written = outputs.getNames();
  TRY(refuseClash(written, read));
  return refuseRepeat(written);
}

}  // namespace quarvel
