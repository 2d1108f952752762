#include "common/io/temporary_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <utility>

#include "common/base/report.h"
#include "common/io/raw_file.h"

namespace quarvel {
namespace {

// Another run may take a name in the moment between a look and an act; a few more looks settle it.
constexpr int kAttempts = 4;
// What every temporary name carries after the name of its file.
constexpr std::string_view kMark = ".quarvel-";

enum class Clearing { Clear, Changed, Refused };

size_t findBaseName(const std::string& name) {
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

std::string getBaseName(const std::string& name) { return name.substr(findBaseName(name)); }

// FNV-1a: the same name gives the same hash in every run, so that a run finds what an earlier one left.
uint64_t hashName(std::string_view name) {
  uint64_t hash = 0xcbf29ce484222325;
  for (const unsigned char byte : name) hash = (hash ^ byte) * 0x100000001b3;
  return hash;
}

// Where a run is about to create its temporary file: what stands under the name first, and the messages.
struct Claim {
  int folder;
  std::string base;
  const std::string& name;
  const std::string& output;
  const char* openFailure;
  std::span<const FilePlace> inputs;

  Clearing clear() const;
  Clearing clearFile(int descriptor) const;
  bool isInput(const struct stat& file) const;
  Clearing refuse(const char* format) const {
    static_cast<void>(reportFailure(ResultCode::Failure, format, output.c_str(), name.c_str()));
    return Clearing::Refused;
  }
  Clearing refuseOpening() const {
    static_cast<void>(reportFailure(ResultCode::Failure, openFailure, name.c_str()));
    return Clearing::Refused;
  }
};

// Removes what an ended run left under the name, and nothing else. Only a run that holds the lock of a file removes
// it, and only while the name still leads to that file, so no two runs remove each other's files.
Clearing Claim::clear() const {
  struct stat entry {};
  if (fstatat(folder, base.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? Clearing::Clear : refuseOpening();
  }
  if (S_ISDIR(entry.st_mode)) return refuseOpening();
  // No run of ours makes a link, a pipe or a device.
  if (!S_ISREG(entry.st_mode)) return refuse("cannot write %s: %s is in the way, and is no file that a run left");
  const int descriptor = openat(folder, base.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) {
    if (errno == ENOENT || errno == ELOOP) return Clearing::Changed;
    static_cast<void>(reportFailure(ResultCode::Failure, "cannot tell whether another run is writing %s: %s: %s",
                                    output.c_str(), name.c_str(), std::strerror(errno)));
    return Clearing::Refused;
  }
  const Clearing result = clearFile(descriptor);
  ::close(descriptor);
  return result;
}

Clearing Claim::clearFile(int descriptor) const {
  if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) return refuse("another run is writing %s: %s is in use");
  struct stat opened {
  }, now{};
  if (fstat(descriptor, &opened) != 0 || fstatat(folder, base.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
      !isSameFile(opened, now)) {
    return Clearing::Changed;
  }
  // A run's file has one name, and the user of the run that made it.
  if (opened.st_uid != geteuid() || opened.st_nlink != 1) {
    return refuse("cannot write %s: %s is in the way, and is no file that a run of this user left");
  }
  if (isInput(opened)) return refuse("cannot write %s: %s, which stands where it is written first, is an input");
  if (unlinkat(folder, base.c_str(), 0) != 0) {
    static_cast<void>(reportFailure(ResultCode::Failure, "cannot remove %s, which an earlier run left: %s",
                                    name.c_str(), std::strerror(errno)));
    return Clearing::Refused;
  }
  return Clearing::Changed;
}

bool Claim::isInput(const struct stat& file) const {
  return std::ranges::any_of(inputs,
                             [&](const FilePlace& input) { return input.file && isSameFile(*input.file, file); });
}

// Makes a file, locked and with its permissions, under a name of its own in `folder`, then gives it `base` unless
// something is there: no other run ever sees it unlocked. Gives back its descriptor, or -1 with errno set (EEXIST
// where `base` was taken meanwhile).
int createLocked(int folder, const std::string& base, mode_t permissions) {
  std::string own = getDescriptorName(folder) + "/.quarvel-XXXXXX";
  const int descriptor = mkostemp(own.data(), O_CLOEXEC);
  if (descriptor < 0) return -1;
  own = getBaseName(own);
  int error = 0;
  if (flock(descriptor, LOCK_EX) != 0 || fchmod(descriptor, permissions) != 0) {
    error = errno;
  } else if (renameat2(folder, own.c_str(), folder, base.c_str(), RENAME_NOREPLACE) == 0) {
    return descriptor;
  } else if (lacksRenameFlag(errno)) {
    // A file system without an exclusive rename: a second name does as well, only the descriptor's own name goes.
    error = linkat(folder, own.c_str(), folder, base.c_str(), 0) == 0 ? 0 : errno;
  } else {
    error = errno;
  }
  unlinkat(folder, own.c_str(), 0);
  if (error == 0) return descriptor;
  ::close(descriptor);
  errno = error;
  return -1;
}

// Whether the open file that `descriptor` is one of holds a lock: the kernel lists them with the descriptor.
bool holdsLock(int descriptor) {
  std::ifstream information("/proc/self/fdinfo/" + std::to_string(descriptor));
  for (std::string line; std::getline(information, line);) {
    if (line.starts_with("lock:")) return true;
  }
  return false;
}

// Whether `now` is the file that a check found as `checked`: the same file, with the owner that the check judged.
bool isAsChecked(const struct stat& now, const struct stat& checked) {
  return isSameFile(now, checked) && now.st_uid == checked.st_uid;
}

bool lacksUnnamedFiles(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

}  // namespace

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : m_iDescriptor(std::exchange(other.m_iDescriptor, -1)),
      m_cFolder(std::move(other.m_cFolder)),
      m_cName(std::move(other.m_cName)) {}

TemporaryFile& TemporaryFile::operator=(TemporaryFile&& other) noexcept {
  if (this != &other) {
    close();
    m_iDescriptor = std::exchange(other.m_iDescriptor, -1);
    m_cFolder = std::move(other.m_cFolder);
    m_cName = std::move(other.m_cName);
  }
  return *this;
}

TemporaryFile::~TemporaryFile() { close(); }

void TemporaryFile::close() {
  if (isOpen()) ::close(std::exchange(m_iDescriptor, -1));
  m_cFolder = Folder();
}

ResultCode TemporaryFile::create(const Folder& folder, const std::string& name, mode_t permissions,
                                 const std::string& output, const char* openFailure,
                                 std::span<const FilePlace> inputs) {
  close();
  m_cFolder = folder.duplicate();
  if (!m_cFolder.isOpen()) return reportFailure(ResultCode::Failure, openFailure, name.c_str());
  const Claim claim = {.folder = m_cFolder.getDescriptor(),
                       .base = getBaseName(name),
                       .name = name,
                       .output = output,
                       .openFailure = openFailure,
                       .inputs = inputs};
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const Clearing clearing = claim.clear();
    if (clearing == Clearing::Refused) return ResultCode::Failure;
    if (clearing == Clearing::Changed) continue;

    const int descriptor = createLocked(claim.folder, claim.base, permissions);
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
  if (m_iDescriptor >= 0 && flock(m_iDescriptor, LOCK_EX) == 0) return ResultCode::Ok;
  return reportFailure(ResultCode::Failure, "cannot create a temporary file in %s: %s", where.c_str(),
                       std::strerror(errno));
}

ResultCode TemporaryFile::writeAt(std::span<const uint8_t> bytes, int64_t offset) const {
  while (!bytes.empty()) {
    const ssize_t written = pwrite(m_iDescriptor, bytes.data(), bytes.size(), offset);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return ResultCode::Failure;
    offset += written;
    bytes = bytes.subspan(static_cast<size_t>(written));
  }
  return ResultCode::Ok;
}

std::string TemporaryFile::getAccessName() const { return getDescriptorName(m_iDescriptor); }

bool TemporaryFile::isInPlace() const {
  struct stat held {
  }, named{};
  return isOpen() && fstat(m_iDescriptor, &held) == 0 && m_cFolder.lookAt(getBaseName(m_cName), named) &&
         isSameFile(held, named);
}

ResultCode TemporaryFile::moveTo(const std::string& target, const struct stat* replaced) {
  if (!isInPlace()) return ResultCode::Failure;
  const std::string own = getBaseName(m_cName), entry = getBaseName(target);
  ResultCode moved = replaced ? exchange(own, entry, *replaced) : m_cFolder.rename(own, entry, RENAME_NOREPLACE);
  // The file that was to be replaced has gone: the name is free.
  if (moved != ResultCode::Ok && replaced && errno == ENOENT) moved = m_cFolder.rename(own, entry, RENAME_NOREPLACE);
  if (moved != ResultCode::Ok && lacksRenameFlag(errno)) moved = renameAfterLook(own, entry, replaced);
  if (moved == ResultCode::Ok) m_cName = target;
  return moved;
}

// The two names swap their files at once, so that what came out can be judged: where it is not the file that was
// checked, they swap back, and it stands as it stood.
ResultCode TemporaryFile::exchange(const std::string& own, const std::string& entry,
                                   const struct stat& replaced) const {
  TRY(m_cFolder.rename(own, entry, RENAME_EXCHANGE));
  if (struct stat out{}; m_cFolder.lookAt(own, out) && isAsChecked(out, replaced)) {
    m_cFolder.remove(own);
    return ResultCode::Ok;
  }
  static_cast<void>(m_cFolder.rename(own, entry, RENAME_EXCHANGE));
  errno = EEXIST;
  return ResultCode::Failure;
}

// Where the file system offers neither flag, the look and the rename are two steps: what is put at the name in the
// moment between them is replaced.
ResultCode TemporaryFile::renameAfterLook(const std::string& own, const std::string& entry,
                                          const struct stat* replaced) const {
  struct stat now {};
  if (m_cFolder.lookAt(entry, now) && !(replaced && isAsChecked(now, *replaced))) {
    errno = EEXIST;
    return ResultCode::Failure;
  }
  return m_cFolder.rename(own, entry);
}

void TemporaryFile::remove() {
  if (isInPlace()) m_cFolder.remove(getBaseName(m_cName));
}

std::string getTemporaryName(const std::string& name, std::string_view kind) {
  const size_t start = findBaseName(name);
  const std::string_view base = std::string_view(name).substr(start);
  const size_t ending = kMark.size() + kind.size();
  std::string hidden = name.substr(0, start);
  hidden += '.';
  if (1 + base.size() + ending <= NAME_MAX) {
    hidden += base;
  } else {
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(hashName(base)));
    size_t kept = NAME_MAX - 2 - (sizeof hash - 1) - ending;
    // Not inside a character of several bytes.
    while (kept > 0 && (static_cast<unsigned char>(base[kept]) & 0xc0) == 0x80) --kept;
    hidden += base.substr(0, kept);
    hidden += '~';
    hidden += hash;
  }
  hidden += kMark;
  hidden += kind;
  return hidden;
}

bool isHeldByLiveRun(const std::string& name) {
  if (const std::optional<int> own = findProcessDescriptor(name); own && holdsLock(*own)) return false;
  struct stat entry {};
  if (stat(name.c_str(), &entry) != 0 || !S_ISREG(entry.st_mode)) return false;
  const int descriptor = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return false;
  struct stat opened {};
  const bool held = fstat(descriptor, &opened) == 0 && S_ISREG(opened.st_mode) &&
                    flock(descriptor, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(descriptor);
  return held;
}

mode_t getNewFilePermissions() {
  const mode_t mask = umask(0);
  umask(mask);
  return (S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH) & ~mask;
}

}  // namespace quarvel
