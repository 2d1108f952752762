#include "common/io/temporary_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include "common/base/report.h"
#include "common/io/raw_file.h"

namespace quarvel {
namespace {

// Another run may take a name in the moment between a look and an act; a few more looks settle it.
constexpr int kAttempts = 4;

enum class Clearing { Clear, Changed, Refused };

bool isSameFile(const struct stat& first, const struct stat& second) {
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Removes what an ended run left under `name`. Only a run that holds the lock of a file removes it, and only while the
// name still leads to that file, so no two runs remove each other's files.
Clearing clearName(const std::string& name, const std::string& output, const char* openFailure) {
  struct stat entry {};
  if (lstat(name.c_str(), &entry) != 0) {
    if (errno == ENOENT) return Clearing::Clear;
    static_cast<void>(reportFailure(ResultCode::Failure, openFailure, name.c_str()));
    return Clearing::Refused;
  }
  if (S_ISDIR(entry.st_mode)) {
    static_cast<void>(reportFailure(ResultCode::Failure, openFailure, name.c_str()));
    return Clearing::Refused;
  }
  if (!S_ISREG(entry.st_mode)) {
    // A link, a pipe or a device: no run of ours makes one, so no run is writing it.
    if (unlink(name.c_str()) == 0 || errno == ENOENT) return Clearing::Changed;
    static_cast<void>(reportFailure(ResultCode::Failure, "cannot remove %s, which stands where %s is written: %s",
                                    name.c_str(), output.c_str(), std::strerror(errno)));
    return Clearing::Refused;
  }
  const int descriptor = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) {
    if (errno == ENOENT || errno == ELOOP) return Clearing::Changed;
    static_cast<void>(reportFailure(ResultCode::Failure, "cannot tell whether another run is writing %s: %s: %s",
                                    output.c_str(), name.c_str(), std::strerror(errno)));
    return Clearing::Refused;
  }
  Clearing result = Clearing::Changed;
  struct stat opened {
  }, now{};
  if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    static_cast<void>(
        reportFailure(ResultCode::Failure, "another run is writing %s: %s is in use", output.c_str(), name.c_str()));
    result = Clearing::Refused;
  } else if (fstat(descriptor, &opened) == 0 && lstat(name.c_str(), &now) == 0 && isSameFile(opened, now) &&
             unlink(name.c_str()) != 0) {
    static_cast<void>(reportFailure(ResultCode::Failure, "cannot remove %s, which an earlier run left: %s",
                                    name.c_str(), std::strerror(errno)));
    result = Clearing::Refused;
  }
  ::close(descriptor);
  return result;
}

// Makes a file, locked and with its permissions, under a name of its own beside `name`, then gives it `name` unless
// something is there: no other run ever sees it unlocked. Gives back its descriptor, or -1 with errno set (EEXIST
// where `name` was taken meanwhile).
int createLocked(const std::string& name, mode_t permissions) {
  std::string own = name + ".XXXXXX";
  const int descriptor = mkostemp(own.data(), O_CLOEXEC);
  if (descriptor < 0) return -1;
  int error = 0;
  if (flock(descriptor, LOCK_EX) != 0 || fchmod(descriptor, permissions) != 0) {
    error = errno;
  } else if (renameat2(AT_FDCWD, own.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) {
    return descriptor;
  } else if (errno == EINVAL || errno == ENOSYS) {
    // A file system without an exclusive rename: a second name does as well, only the descriptor's own name goes.
    error = link(own.c_str(), name.c_str()) == 0 ? 0 : errno;
  } else {
    error = errno;
  }
  unlink(own.c_str());
  if (error == 0) return descriptor;
  ::close(descriptor);
  errno = error;
  return -1;
}

bool lacksUnnamedFiles(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

}  // namespace

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : m_iDescriptor(std::exchange(other.m_iDescriptor, -1)), m_cName(std::move(other.m_cName)) {}

TemporaryFile& TemporaryFile::operator=(TemporaryFile&& other) noexcept {
  if (this != &other) {
    close();
    m_iDescriptor = std::exchange(other.m_iDescriptor, -1);
    m_cName = std::move(other.m_cName);
  }
  return *this;
}

TemporaryFile::~TemporaryFile() { close(); }

void TemporaryFile::close() {
  if (isOpen()) ::close(std::exchange(m_iDescriptor, -1));
}

ResultCode TemporaryFile::create(const std::string& name, mode_t permissions, const std::string& output,
                                 const char* openFailure) {
  close();
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const Clearing clearing = clearName(name, output, openFailure);
    if (clearing == Clearing::Refused) return ResultCode::Failure;
    if (clearing == Clearing::Changed) continue;

    const int descriptor = createLocked(name, permissions);
    if (descriptor < 0 && errno == EEXIST) continue;
    if (descriptor < 0) return reportFailure(ResultCode::Failure, openFailure, name.c_str());
    m_iDescriptor = descriptor;
    m_cName = name;
    return ResultCode::Ok;
  }
  return reportFailure(ResultCode::Failure, "another run is writing %s: %s keeps changing", output.c_str(),
                       name.c_str());
}

ResultCode TemporaryFile::createUnnamed() {
  close();
  const char* folder = std::getenv("TMPDIR");
  const std::string where = folder && *folder ? folder : "/tmp";
  constexpr mode_t kPrivate = S_IRUSR | S_IWUSR;
  // O_EXCL: it can never be given a name.
  m_iDescriptor = open(where.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, kPrivate);
  if (m_iDescriptor < 0 && lacksUnnamedFiles(errno)) {
    std::string pattern = where + "/quarvel-XXXXXX";
    m_iDescriptor = mkostemp(pattern.data(), O_CLOEXEC);
    if (m_iDescriptor >= 0) unlink(pattern.c_str());
  }
  if (m_iDescriptor >= 0) return ResultCode::Ok;
  return reportFailure(ResultCode::Failure, "cannot create a temporary file in %s: %s", where.c_str(),
                       std::strerror(errno));
}

std::string TemporaryFile::getAccessName() const { return getDescriptorName(m_iDescriptor); }

ResultCode TemporaryFile::moveTo(const std::string& target) {
  if (std::rename(m_cName.c_str(), target.c_str()) != 0) return ResultCode::Failure;
  m_cName = target;
  return ResultCode::Ok;
}

void TemporaryFile::remove() {
  struct stat held {
  }, named{};
  if (!isOpen() || m_cName.empty() || fstat(m_iDescriptor, &held) != 0 || lstat(m_cName.c_str(), &named) != 0) return;
  if (isSameFile(held, named)) unlink(m_cName.c_str());
}

mode_t getNewFilePermissions() {
  const mode_t mask = umask(0);
  umask(mask);
  return (S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH) & ~mask;
}

}  // namespace quarvel
