/*
 * Owns file descriptors and works on the entries of an open folder through its descriptor, so the
 * calls keep to that folder even if its path changes. A descriptor of -1 means none, and moving
 * leaves -1 behind so that one owner closes it. isStrange() and mayReplace() weigh an entry's
 * status, such as lookAt() fills, against the folder's owner and mode.
 */
#include "common/io/folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <utility>

namespace quarvel {
namespace {

// Whether the process may remove other users' files from a folder whose sticky bit is set.
bool mayOverrideOwners() {
  constexpr int kFileOwnerCapability = 3;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The effective capabilities are a hexadecimal mask; a mask of 8 has bit 3 set and gives true.
    // Without this line in the file, being root decides.
    if (line.starts_with("CapEff:")) return (std::stoull(line.substr(7), nullptr, 16) >> kFileOwnerCapability) & 1;
  }
  return geteuid() == 0;
}

}  // namespace

bool isSameFile(const struct stat& first, const struct stat& second) {
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

Descriptor::Descriptor(Descriptor&& other) noexcept : m_iDescriptor(std::exchange(other.m_iDescriptor, -1)) {}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  // Without the test, self-assignment would close the descriptor it holds.
  if (this != &other) reset(std::exchange(other.m_iDescriptor, -1));
  return *this;
}

Descriptor Descriptor::duplicate() const {
  return Descriptor(isOpen() ? fcntl(m_iDescriptor, F_DUPFD_CLOEXEC, 0) : -1);
}

void Descriptor::reset(int descriptor) {
  if (isOpen()) ::close(m_iDescriptor);
  m_iDescriptor = descriptor;
}

bool Folder::lookAt(const std::string& entry, struct stat& status) const {
  return isOpen() && fstatat(getDescriptor(), entry.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

bool Folder::getStatus(struct stat& status) const { return isOpen() && fstat(getDescriptor(), &status) == 0; }

bool Folder::isStrange(const struct stat& entry) const {
  constexpr mode_t kShared = S_ISVTX | S_IWOTH;
  struct stat folder {};
  return getStatus(folder) && (folder.st_mode & kShared) == kShared && entry.st_uid != geteuid() &&
         entry.st_uid != folder.st_uid;
}

bool Folder::mayReplace(const struct stat& entry) const {
  struct stat folder {};
  if (!getStatus(folder)) return true;
  // In a sticky folder, the owner of the entry or of the folder may replace it; others need the
  // capability.
  if ((folder.st_mode & S_ISVTX) == 0 || entry.st_uid == geteuid() || folder.st_uid == geteuid()) return true;
  return mayOverrideOwners();
}

ResultCode Folder::rename(const std::string& from, const std::string& to, unsigned flags) const {
  // Plain renames avoid renameat2, so they work where it or its flags are missing.
  const int renamed = flags == 0 ? renameat(getDescriptor(), from.c_str(), getDescriptor(), to.c_str())
                                 : renameat2(getDescriptor(), from.c_str(), getDescriptor(), to.c_str(), flags);
  return renamed == 0 ? ResultCode::Ok : ResultCode::Failure;
}

void Folder::remove(const std::string& entry) const { unlinkat(getDescriptor(), entry.c_str(), 0); }

bool lacksRenameFlag(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

}  // namespace quarvel
