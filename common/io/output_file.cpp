#include "common/io/output_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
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

// A user as the messages name one.
std::string describeUser(uid_t user) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  char text[1024];
  const std::string number = std::to_string(user);
  if (getpwuid_r(user, &entry, text, sizeof text, &found) == 0 && found) {
    return "user " + std::string(found->pw_name) + " (" + number + ")";
  }
  return "user " + number;
}

// Where another user may have planted something for this run to follow or write: in a folder that all may write and
// whose sticky bit is set, what belongs neither to this run's user nor to the folder's owner. The kernel follows and
// writes such links, FIFOs and files only where fs.protected_symlinks, _fifos and _regular are off; these rules hold
// here whatever the system's setting.
std::optional<uid_t> findStrangeOwner(const fs::path& name) {
  struct stat entry {
  }, folder{};
  const fs::path parent = name.parent_path();
  if (lstat(name.c_str(), &entry) != 0 || stat(parent.empty() ? "." : parent.c_str(), &folder) != 0) {
    return std::nullopt;
  }
  constexpr mode_t kShared = S_ISVTX | S_IWOTH;
  if ((folder.st_mode & kShared) != kShared || entry.st_uid == geteuid() || entry.st_uid == folder.st_uid) {
    return std::nullopt;
  }
  return entry.st_uid;
}

struct StrangeLink {
  std::string name;
  uid_t owner;
};

// The first link on the way to `name`, in its folders or in where a link leads, that another user planted in a shared
// folder. At most `budget` links are followed, as the kernel does.
std::optional<StrangeLink> findStrangeLink(const fs::path& name, int& budget) {
  fs::path walked;
  for (const fs::path& part : name) {
    if (part.empty()) continue;
    walked /= part;
    std::error_code ignored;
    if (!fs::is_symlink(fs::symlink_status(walked, ignored))) continue;
    if (const std::optional<uid_t> owner = findStrangeOwner(walked)) return StrangeLink{walked.string(), *owner};
    if (--budget < 0) return std::nullopt;
    if (std::optional<StrangeLink> found = findStrangeLink(followLink(walked), budget)) return found;
  }
  return std::nullopt;
}

// Of the attributes that statx reports (those that chattr sets among them); none where the file system keeps none.
bool hasAttribute(const std::string& name, uint64_t attribute) {
  struct statx entry {};
  return statx(AT_FDCWD, name.c_str(), 0, 0, &entry) == 0 &&
         (entry.stx_attributes_mask & entry.stx_attributes & attribute) != 0;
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
      m_cFinal = path.string();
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
  int budget = kMostLinks;
  if (const std::optional<StrangeLink> link = findStrangeLink(m_cName, budget)) {
    return reportFailure(ResultCode::Failure,
                         "cannot follow %s: the link belongs to %s, in a folder that all may write and whose sticky "
                         "bit is set, where only this run's user's or the folder owner's links are followed",
                         link->name.c_str(), describeUser(link->owner).c_str());
  }
  if (m_oDescriptor) {
    const int flags = fcntl(*m_oDescriptor, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
      return reportFailure(ResultCode::Failure, m_pcOpenFailure, m_cName.c_str());
    }
    return refuseHeld(getDescriptorName(*m_oDescriptor));
  }
  if (isDirect()) {
    TRY(refuseStrangeFile(m_cFinal));
    if (!mayWriteFile(m_cName)) return reportFailure(ResultCode::Failure, m_pcOpenFailure, m_cName.c_str());
    return refuseHeld(m_cName);
  }
  TRY(checkName());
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
  return refuseStrangeFile(m_cTarget);
}

// What would make the rename at the end fail, found before the run: a name longer than its folder allows, a folder
// or a file that may not change (chattr +a or +i), or a file that another is mounted on.
ResultCode OutputFile::checkName() const {
  if (isDirect()) return ResultCode::Ok;
  const std::string folder = getFolder(m_cTarget), base = fs::path(m_cTarget).filename().string();
  const long longest = pathconf(folder.c_str(), _PC_NAME_MAX);
  if (longest > 0 && base.size() > static_cast<size_t>(longest)) {
    return reportFailure(ResultCode::Failure, "cannot write %s: its name has %zu bytes, and a name in %s at most %ld",
                         m_cTarget.c_str(), base.size(), folder.c_str(), longest);
  }
  if (hasAttribute(folder, STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE)) {
    return reportFailure(ResultCode::Failure, "cannot write %s: its folder is append-only or immutable",
                         m_cTarget.c_str());
  }
  if (hasAttribute(m_cTarget, STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE)) {
    return reportFailure(ResultCode::Failure, "cannot replace %s: it is append-only or immutable", m_cTarget.c_str());
  }
  if (hasAttribute(m_cTarget, STATX_ATTR_MOUNT_ROOT)) {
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
ResultCode OutputFile::refuseStrangeFile(const std::string& name) const {
  struct stat entry {};
  if (lstat(name.c_str(), &entry) != 0 || !(S_ISFIFO(entry.st_mode) || S_ISREG(entry.st_mode))) return ResultCode::Ok;
  const std::optional<uid_t> owner = findStrangeOwner(name);
  if (!owner) return ResultCode::Ok;
  return reportFailure(ResultCode::Failure,
                       "cannot write %s: it belongs to %s, in a folder that all may write and whose sticky bit is set, "
                       "where only this run's user's or the folder owner's files are written",
                       name.c_str(), describeUser(*owner).c_str());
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
