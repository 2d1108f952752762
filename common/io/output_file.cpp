#include "common/io/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "common/base/report.h"
#include "common/io/raw_file.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;

std::string getFolder(const fs::path& name) { return name.has_parent_path() ? name.parent_path().string() : "."; }

// Another process's descriptors, and whatever else lives in /proc: there is no folder to put a new file in.
bool isInProc(const fs::path& name) {
  std::error_code ignored;
  return fs::weakly_canonical(fs::absolute(getFolder(name), ignored), ignored).string().starts_with("/proc/");
}

// Whether the process may remove other users' files from a folder whose sticky bit is set.
bool mayOverrideOwners() {
  constexpr int kFileOwnerCapability = 3;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("CapEff:")) return (std::stoull(line.substr(7), nullptr, 16) >> kFileOwnerCapability) & 1;
  }
  return geteuid() == 0;
}

// A rename over a file removes it from its folder: in a sticky folder, only its owner, the folder's owner or a
// privileged process may.
bool mayReplace(const std::string& target) {
  struct stat file {
  }, folder{};
  if (stat(target.c_str(), &file) != 0 || stat(getFolder(target).c_str(), &folder) != 0) return true;
  if ((folder.st_mode & S_ISVTX) == 0 || file.st_uid == geteuid() || folder.st_uid == geteuid()) return true;
  return mayOverrideOwners();
}

}  // namespace

OutputFile::OutputFile(std::string name, const char* openFailure)
    : m_cName(std::move(name)), m_pcOpenFailure(openFailure), m_oDescriptor(findProcessDescriptor(m_cName)) {
  if (m_oDescriptor) return;
  std::error_code ignored;
  fs::path path = m_cName;
  for (int links = 0; !path.empty() && !isInProc(path); ++links) {
    const fs::file_status status = fs::symlink_status(path, ignored);
    if (!fs::is_symlink(status)) {
      if (fs::exists(status) && !fs::is_regular_file(status)) return;
      m_cTarget = path.string();
      m_cTemporary = quarvel::getTemporaryName(m_cTarget, "part");
      return;
    }
    path = followLink(path);
    if (path.empty() || links == kMostLinks) {
      m_bLinkLoop = true;
      return;
    }
  }
}

bool OutputFile::isStandardOutput() const {
  struct stat data {
  }, standardOutput{};
  return m_oDescriptor && fstat(*m_oDescriptor, &data) == 0 && fstat(STDOUT_FILENO, &standardOutput) == 0 &&
         data.st_dev == standardOutput.st_dev && data.st_ino == standardOutput.st_ino;
}

ResultCode OutputFile::check() const {
  if (m_bLinkLoop) {
    return reportFailure(ResultCode::Failure, "cannot follow the links of %s: there are too many, or they form a loop",
                         m_cName.c_str());
  }
  if (m_oDescriptor) {
    const int flags = fcntl(*m_oDescriptor, F_GETFL);
    if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY) return ResultCode::Ok;
    return reportFailure(ResultCode::Failure, m_pcOpenFailure, m_cName.c_str());
  }
  if (isDirect()) {
    if (mayWriteFile(m_cName)) return ResultCode::Ok;
    return reportFailure(ResultCode::Failure, m_pcOpenFailure, m_cName.c_str());
  }
  // A file that may not be written now is not replaced either.
  std::error_code ignored;
  if (!fs::exists(m_cTarget, ignored)) return ResultCode::Ok;
  if (!mayWriteFile(m_cTarget)) return reportFailure(ResultCode::Failure, m_pcOpenFailure, m_cName.c_str());
  if (isHeldByLiveRun(m_cTarget)) {
    return reportFailure(ResultCode::Failure, "cannot replace %s: a live process holds its lock", m_cTarget.c_str());
  }
  if (!mayReplace(m_cTarget)) {
    return reportFailure(ResultCode::Failure,
                         "cannot replace %s: only its owner may, since the sticky bit of its folder is set",
                         m_cTarget.c_str());
  }
  return ResultCode::Ok;
}

// The new file keeps the permissions of the one it replaces, as it would if it had been written in place.
mode_t OutputFile::getPermissions() const {
  constexpr mode_t kPermissionBits = 0777;
  struct stat replaced {};
  return stat(m_cTarget.c_str(), &replaced) == 0 ? replaced.st_mode & kPermissionBits : getNewFilePermissions();
}

ResultCode OutputFile::claim(std::span<const std::string> inputs) {
  return isDirect() ? ResultCode::Ok : m_cFile.create(m_cTemporary, getPermissions(), m_cName, m_pcOpenFailure, inputs);
}

std::string OutputFile::getWrittenName() const {
  if (m_cFile.isOpen()) return m_cFile.getAccessName();
  return m_oDescriptor ? getDescriptorName(*m_oDescriptor) : m_cName;
}

bool OutputFile::hasTarget() const {
  struct stat target {};
  return !isDirect() && lstat(m_cTarget.c_str(), &target) == 0;
}

ResultCode OutputFile::commit() {
  if (isDirect()) return ResultCode::Ok;
  keepOwner();
  return m_cFile.moveTo(m_cTarget);
}

// As a file written in place would. Only a privileged process may give a file away; another keeps at least the
// group, where it belongs to it.
void OutputFile::keepOwner() {
  struct stat replaced {
  }, written{};
  const int descriptor = m_cFile.getDescriptor();
  if (lstat(m_cTarget.c_str(), &replaced) != 0 || !S_ISREG(replaced.st_mode) || fstat(descriptor, &written) != 0 ||
      (replaced.st_uid == written.st_uid && replaced.st_gid == written.st_gid)) {
    return;
  }
  // Where neither is allowed, the file is this run's user's, as a new file would be.
  if (fchown(descriptor, replaced.st_uid, replaced.st_gid) != 0) {
    static_cast<void>(fchown(descriptor, static_cast<uid_t>(-1), replaced.st_gid));
  }
}

void OutputFile::discard() { m_cFile.remove(); }

OutputFile::Partial OutputFile::keepPartialOutput() {
  struct stat held {};
  if (!m_cFile.isOpen() || fstat(m_cFile.getDescriptor(), &held) != 0) return Partial::None;
  if (held.st_size == 0) {
    m_cFile.remove();
    return Partial::None;
  }
  return m_cFile.isInPlace() ? Partial::Kept : Partial::Lost;
}

void giveStandardOutputToData(std::span<OutputFile* const> outputs) {
  if (std::ranges::none_of(outputs, &OutputFile::isStandardOutput)) return;
  // What is already printed, but still buffered, follows the report to standard error.
  const int data = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (data < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return;
  for (OutputFile* output : outputs) {
    if (output->isDescriptor(STDOUT_FILENO)) output->moveToDescriptor(data);
  }
}

}  // namespace quarvel
