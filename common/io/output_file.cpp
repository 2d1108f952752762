#include "common/io/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>

#include "common/base/report.h"
#include "common/io/raw_file.h"

namespace quarvel {
namespace {

// Of the attributes that statx reports (those that chattr sets among them); none where the file system keeps none.
bool hasAttribute(int descriptor, uint64_t attribute) {
  struct statx entry {};
  return statx(descriptor, "", AT_EMPTY_PATH, 0, &entry) == 0 &&
         (entry.stx_attributes_mask & entry.stx_attributes & attribute) != 0;
}

// What a file is, where it can take no data.
const char* describeUnwritable(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISSOCK(mode)) return "a socket, which no file can be written into";
  return nullptr;
}

}  // namespace

OutputFile::OutputFile(std::string name, const char* openFailure)
    : m_cName(std::move(name)),
      m_pcOpenFailure(openFailure),
      m_cPath(resolveOutput(m_cName)),
      m_oDescriptor(m_cPath.processDescriptor) {
  if (m_oDescriptor || !m_cPath.problem.empty() || !m_cPath.folder.isOpen()) return;
  if (m_cPath.file.isOpen() && !S_ISREG(m_cPath.status.st_mode)) return;
  m_cTarget = m_cPath.shown;
  m_cTemporary = quarvel::getTemporaryName(m_cTarget, "part");
}

bool OutputFile::isStandardOutput() const {
  struct stat data {
  }, standardOutput{};
  return m_oDescriptor && fstat(*m_oDescriptor, &data) == 0 && fstat(STDOUT_FILENO, &standardOutput) == 0 &&
         isSameFile(data, standardOutput);
}

ResultCode OutputFile::check() const {
  if (!m_cPath.problem.empty()) return reportFailure(ResultCode::Failure, "%s", m_cPath.problem.c_str());
  if (m_oDescriptor) {
    const int flags = fcntl(*m_oDescriptor, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
      return reportFailure(ResultCode::Failure, m_pcOpenFailure, m_cName.c_str());
    }
    return refuseHeld(getDescriptorName(*m_oDescriptor));
  }
  if (isDirect()) return checkDirect();
  TRY(checkName());
  TRY(checkFolder());
  if (!m_cPath.file.isOpen()) return ResultCode::Ok;
  // A file that may not be written now is not replaced either.
  const std::string found = getDescriptorName(m_cPath.file.get());
  if (access(found.c_str(), W_OK) != 0) return reportFailure(ResultCode::Failure, m_pcOpenFailure, m_cName.c_str());
  if (isHeldByLiveRun(found)) {
    return reportFailure(ResultCode::Failure, "cannot replace %s: a live process holds its lock", m_cTarget.c_str());
  }
  if (!m_cPath.folder.mayReplace(m_cPath.status)) {
    return reportFailure(ResultCode::Failure,
                         "cannot replace %s: only its owner may, since the sticky bit of its folder is set",
                         m_cTarget.c_str());
  }
  return refuseStrangeFile(m_cTarget, m_cPath.status);
}

// A device, a FIFO, or a file that another process holds open, written through what the walk opened.
ResultCode OutputFile::checkDirect() const {
  if (!m_cPath.file.isOpen()) return reportFailure(ResultCode::Failure, m_pcOpenFailure, m_cName.c_str());
  if (const char* what = describeUnwritable(m_cPath.status.st_mode)) {
    const std::string where = m_cPath.shown == m_cName ? "it" : m_cPath.shown + ", where it leads,";
    return reportFailure(ResultCode::Failure, "cannot write %s: %s is %s", m_cName.c_str(), where.c_str(), what);
  }
  TRY(refuseStrangeFile(m_cPath.shown, m_cPath.status));
  const std::string found = getDescriptorName(m_cPath.file.get());
  if (access(found.c_str(), W_OK) != 0) return reportFailure(ResultCode::Failure, m_pcOpenFailure, m_cName.c_str());
  return refuseHeld(found);
}

// The temporary file is made in the folder, so the folder has to allow that.
ResultCode OutputFile::checkFolder() const {
  if (access(getDescriptorName(m_cPath.folder.getDescriptor()).c_str(), W_OK | X_OK) == 0) return ResultCode::Ok;
  const int cause = errno;
  return reportFailure(ResultCode::Failure, "cannot write %s: %s: %s", m_cName.c_str(), getShownFolder().c_str(),
                       std::strerror(cause));
}

std::string OutputFile::getShownFolder() const {
  const std::filesystem::path target = m_cTarget;
  return target.has_parent_path() ? target.parent_path().string() : ".";
}

// What would make the rename at the end fail, found before the run: a name longer than its folder allows, a folder
// or a file that may not change (chattr +a or +i), or a file that another is mounted on.
ResultCode OutputFile::checkName() const {
  if (isDirect()) return ResultCode::Ok;
  const long longest = pathconf(getDescriptorName(m_cPath.folder.getDescriptor()).c_str(), _PC_NAME_MAX);
  if (longest > 0 && m_cPath.entry.size() > static_cast<size_t>(longest)) {
    return reportFailure(ResultCode::Failure, "cannot write %s: its name has %zu bytes, and a name in %s at most %ld",
                         m_cTarget.c_str(), m_cPath.entry.size(), getShownFolder().c_str(), longest);
  }
  if (hasAttribute(m_cPath.folder.getDescriptor(), STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE)) {
    return reportFailure(ResultCode::Failure, "cannot write %s: its folder is append-only or immutable",
                         m_cTarget.c_str());
  }
  if (!m_cPath.file.isOpen()) return ResultCode::Ok;
  if (hasAttribute(m_cPath.file.get(), STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE)) {
    return reportFailure(ResultCode::Failure, "cannot replace %s: it is append-only or immutable", m_cTarget.c_str());
  }
  if (hasAttribute(m_cPath.file.get(), STATX_ATTR_MOUNT_ROOT)) {
    return reportFailure(ResultCode::Failure, "cannot replace %s: a file system is mounted on it", m_cTarget.c_str());
  }
  return ResultCode::Ok;
}

// A live run's temporary file, reached through a descriptor's name (also another process's, in /proc) or a device's.
ResultCode OutputFile::refuseHeld(const std::string& name) const {
  if (!isHeldByLiveRun(name)) return ResultCode::Ok;
  return reportFailure(ResultCode::Failure, "cannot write %s: a live process holds its lock", m_cName.c_str());
}

// The kernel's rule for FIFOs and regular files in a shared folder.
ResultCode OutputFile::refuseStrangeFile(const std::string& shown, const struct stat& entry) const {
  if (!(S_ISFIFO(entry.st_mode) || S_ISREG(entry.st_mode)) || !m_cPath.folder.isStrange(entry)) return ResultCode::Ok;
  return reportFailure(ResultCode::Failure,
                       "cannot write %s: it belongs to %s, in a folder that all may write and whose sticky bit is set, "
                       "where only this run's user's or the folder owner's files are written",
                       shown.c_str(), describeUser(entry.st_uid).c_str());
}

// The new file keeps the permissions of the one it replaces, as it would if it had been written in place.
mode_t OutputFile::getPermissions() const {
  constexpr mode_t kPermissionBits = 0777;
  return m_cPath.file.isOpen() && S_ISREG(m_cPath.status.st_mode) ? m_cPath.status.st_mode & kPermissionBits
                                                                  : getNewFilePermissions();
}

ResultCode OutputFile::claim(std::span<const FilePlace> inputs) {
  if (isDirect()) return ResultCode::Ok;
  return m_cFile.create(m_cPath.folder, m_cTemporary, getPermissions(), m_cName, m_pcOpenFailure, inputs);
}

std::string OutputFile::getNameBeside(std::string_view kind) const {
  return isDirect() ? "" : quarvel::getTemporaryName(m_cName, kind);
}

ResultCode OutputFile::claimBeside(TemporaryFile& file, std::string_view kind,
                                   std::span<const FilePlace> inputs) const {
  return file.create(m_cPath.nameFolder, getNameBeside(kind), getPermissions(), m_cName, m_pcOpenFailure, inputs);
}

std::string OutputFile::getWrittenName() const {
  if (m_cFile.isOpen()) return m_cFile.getAccessName();
  if (m_oDescriptor) return getDescriptorName(*m_oDescriptor);
  return m_cPath.file.isOpen() ? getDescriptorName(m_cPath.file.get()) : m_cName;
}

bool OutputFile::hasTarget() const {
  struct stat target {};
  return !isDirect() && m_cPath.folder.lookAt(m_cPath.entry, target);
}

ResultCode OutputFile::commit() {
  if (isDirect()) return ResultCode::Ok;
  const struct stat* replaced = m_cPath.file.isOpen() ? &m_cPath.status : nullptr;
  struct stat written {};
  if (fstat(m_cFile.getDescriptor(), &written) != 0) return ResultCode::Failure;
  const bool givenAway = replaced && keepOwner(*replaced, written);
  if (m_cFile.moveTo(m_cPath.entry, replaced) == ResultCode::Ok) return ResultCode::Ok;
  const int cause = errno;
  // What stays under the temporary name is this run's, for a later run to remove.
  if (givenAway) static_cast<void>(fchown(m_cFile.getDescriptor(), written.st_uid, written.st_gid));
  // Another user's file, put at the name during the run: the rules of the check keep it, also for root.
  struct stat now {};
  const bool isOthers = cause == EEXIST && m_cPath.folder.lookAt(m_cPath.entry, now) &&
                        (!m_cPath.folder.mayReplace(now) || m_cPath.folder.isStrange(now));
  errno = isOthers ? EPERM : cause;
  return ResultCode::Failure;
}

// As a file written in place would. Only a privileged process may give a file away; another keeps at least the
// group, where it belongs to it. Whether the owner or the group changed.
bool OutputFile::keepOwner(const struct stat& replaced, const struct stat& written) {
  const int descriptor = m_cFile.getDescriptor();
  if (!S_ISREG(replaced.st_mode) || (replaced.st_uid == written.st_uid && replaced.st_gid == written.st_gid)) {
    return false;
  }
  // Where neither is allowed, the file is this run's user's, as a new file would be.
  return fchown(descriptor, replaced.st_uid, replaced.st_gid) == 0 ||
         fchown(descriptor, static_cast<uid_t>(-1), replaced.st_gid) == 0;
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
