#include "common/io/raw_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "common/base/report.h"

namespace quarvel {

ResultCode RawFile::open(const std::string& name, Mode mode) {
  if (isOpen()) return ResultCode::Failure;
  m_cName = name;
  m_pcFile.reset(std::fopen(name.c_str(), mode == Mode::Read ? "rb" : "wb"));
  return isOpen() ? ResultCode::Ok : ResultCode::Failure;
}

ResultCode RawFile::close() {
  if (!isOpen()) return ResultCode::Ok;
  return std::fclose(m_pcFile.release()) == 0 ? ResultCode::Ok : reportError("write");
}

ResultCode RawFile::readSome(std::span<uint8_t> bytes, size_t& count) {
  if (!isOpen()) return ResultCode::Failure;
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

ResultCode RawFile::reportError(const char* action) const {
  return reportFailure(ResultCode::Failure, "failed to %s %s: %s", action, m_cName.c_str(), std::strerror(errno));
}

bool isSameFile(const std::string& first, const std::string& second) {
  std::error_code ignored;
  return std::filesystem::is_regular_file(first, ignored) && std::filesystem::equivalent(first, second, ignored);
}

bool mayWriteFile(const std::string& name) {
  namespace fs = std::filesystem;
  std::error_code ignored;
  if (fs::exists(name, ignored)) return !fs::is_directory(name, ignored) && access(name.c_str(), W_OK) == 0;
  const fs::path folder = fs::path(name).parent_path();
  return !name.empty() && access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) == 0;
}

}  // namespace quarvel
