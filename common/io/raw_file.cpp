#include "common/io/raw_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>

#include "common/base/report.h"

namespace quarvel {
namespace {

// What a descriptor's file is called in messages: its path where it has one.
std::string getShownName(int descriptor, const std::string& name) {
  std::error_code ignored;
  const std::filesystem::path path = std::filesystem::read_symlink(getDescriptorName(descriptor), ignored);
  return path.is_absolute() ? path.string() : name;
}

// A descriptor of its own on the regular file that `descriptor` reads, at the place where that one stands, so that two
// readers of the file keep their own places; -1 where the file cannot be opened anew.
int reopenInPlace(int descriptor) {
  struct stat held {
  }, opened{};
  const int flags = fcntl(descriptor, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_WRONLY || fstat(descriptor, &held) != 0 || !S_ISREG(held.st_mode)) {
    return -1;
  }
  const off_t place = lseek(descriptor, 0, SEEK_CUR);
  const int own = ::open(getDescriptorName(descriptor).c_str(), O_RDONLY | O_CLOEXEC);
  if (own < 0) return -1;
  if (place >= 0 && fstat(own, &opened) == 0 && opened.st_dev == held.st_dev && opened.st_ino == held.st_ino &&
      lseek(own, place, SEEK_SET) == place) {
    return own;
  }
  ::close(own);
  return -1;
}

// A FIFO is opened without blocking, which would wait for its writer.
std::FILE* openForReading(const std::string& name) {
  struct stat status {};
  if (stat(name.c_str(), &status) != 0 || !S_ISFIFO(status.st_mode)) return std::fopen(name.c_str(), "rb");
  const int own = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (own < 0) return nullptr;
  std::FILE* file = fdopen(own, "rb");
  if (file == nullptr) ::close(own);
  return file;
}

bool isPathOnly(int descriptor) {
  const int flags = fcntl(descriptor, F_GETFL);
  return flags >= 0 && (flags & O_PATH) != 0;
}

bool isNonBlockingFifo(int descriptor) {
  struct stat status {};
  const int flags = fcntl(descriptor, F_GETFL);
  return flags >= 0 && (flags & O_NONBLOCK) != 0 && fstat(descriptor, &status) == 0 && S_ISFIFO(status.st_mode);
}

}  // namespace

ResultCode RawFile::open(const std::string& name, Mode mode) {
  if (isOpen()) return ResultCode::Failure;
  m_cName = name;
  const char* access = mode == Mode::Read ? "rb" : "wb";
  const std::optional<int> descriptor = findProcessDescriptor(name);
  if (descriptor && isPathOnly(*descriptor)) {
    // What a check found and held, opened through the descriptor: the same file, whatever its name leads to now.
    m_pcFile.reset(mode == Mode::Read ? openForReading(name) : std::fopen(name.c_str(), access));
    m_cName = getShownName(*descriptor, name);
  } else if (descriptor) {
    // A stream on a descriptor of its own leaves the process's descriptor open when it closes.
    const int reopened = mode == Mode::Read ? reopenInPlace(*descriptor) : -1;
    const int own = reopened >= 0 ? reopened : fcntl(*descriptor, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return ResultCode::Failure;
    m_pcFile.reset(fdopen(own, access));
    if (!isOpen()) ::close(own);
    m_cName = getShownName(*descriptor, name);
  } else {
    m_pcFile.reset(mode == Mode::Read ? openForReading(name) : std::fopen(name.c_str(), access));
  }
  m_bAwaitsWriter = isOpen() && mode == Mode::Read && isNonBlockingFifo(getDescriptor());
  return isOpen() ? ResultCode::Ok : ResultCode::Failure;
}

ResultCode RawFile::close() {
  if (!isOpen()) return ResultCode::Ok;
  return std::fclose(m_pcFile.release()) == 0 ? ResultCode::Ok : reportError("write");
}

ResultCode RawFile::readSome(std::span<uint8_t> bytes, size_t& count) {
  if (!isOpen()) return ResultCode::Failure;
  if (m_bAwaitsWriter) TRY(awaitWriter());
  count = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), m_pcFile.get());
  return std::ferror(m_pcFile.get()) ? reportError("read") : ResultCode::Ok;
}

ResultCode RawFile::read(std::span<uint8_t> bytes) {
  size_t count = 0;
  TRY(readSome(bytes, count));
  return count == bytes.size() ? ResultCode::Ok : ResultCode::FileEnded;
}

ResultCode RawFile::write(ByteRange bytes) {
  if (!isOpen()) return ResultCode::Failure;
  if (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), m_pcFile.get()) == bytes.size())
    return ResultCode::Ok;
  return reportError("write");
}

ResultCode RawFile::seek(int64_t position) {
  if (!isOpen()) return ResultCode::Failure;
  return fseeko(m_pcFile.get(), position, SEEK_SET) == 0 ? ResultCode::Ok : reportError("seek in");
}

bool RawFile::isSeekable() const { return isOpen() && fseeko(m_pcFile.get(), 0, SEEK_CUR) == 0; }

int64_t RawFile::tell() const { return isOpen() ? ftello(m_pcFile.get()) : -1; }

// Until its writer comes, a FIFO reads as ended. Linux reports a hang-up only where a writer has come since the open,
// so this waits for the writer's data or its leaving.
ResultCode RawFile::awaitWriter() {
  const int descriptor = getDescriptor();
  pollfd wait{.fd = descriptor, .events = POLLIN};
  while (poll(&wait, 1, -1) < 0) {
    if (errno != EINTR) return reportError("wait for");
  }
  const int flags = fcntl(descriptor, F_GETFL);
  if (flags < 0 || fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) return reportError("read");
  m_bAwaitsWriter = false;
  return ResultCode::Ok;
}

ResultCode RawFile::reportError(const char* action) const {
  return reportFailure(ResultCode::Failure, "failed to %s %s: %s", action, m_cName.c_str(), std::strerror(errno));
}

std::filesystem::path followLink(const std::filesystem::path& name) {
  namespace fs = std::filesystem;
  std::error_code ignored;
  if (!fs::is_symlink(fs::symlink_status(name, ignored))) return {};
  const fs::path link = fs::read_symlink(name, ignored);
  return link.empty() ? link : name.parent_path() / link;  // an absolute link replaces the whole name
}

std::optional<int> findProcessDescriptor(const std::string& name) {
  namespace fs = std::filesystem;
  std::error_code ignored;
  const fs::path ownDescriptors = "/proc/" + std::to_string(getpid()) + "/fd";
  fs::path path = name;
  for (int links = 0; !path.empty() && links <= kMostLinks; ++links, path = followLink(path)) {
    // The entries of /proc/self/fd are links themselves, to files that may have no name: stop at the folder.
    if (fs::weakly_canonical(fs::absolute(path.parent_path(), ignored), ignored) == ownDescriptors) {
      const std::string entry = path.filename().string();
      int descriptor = -1;
      const auto [end, error] = std::from_chars(entry.data(), entry.data() + entry.size(), descriptor);
      if (error != std::errc() || end != entry.data() + entry.size()) return std::nullopt;
      return descriptor;
    }
  }
  return std::nullopt;
}

std::string getDescriptorName(int descriptor) { return "/proc/self/fd/" + std::to_string(descriptor); }

}  // namespace quarvel
