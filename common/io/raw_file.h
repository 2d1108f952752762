#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "common/base/byte_buffer.h"
#include "common/base/result_code.h"

namespace quarvel {

// A binary file with 64-bit positions. Reads, writes and closes that fail say so on standard error; a failed open
// is left to the caller, who knows what the file is for.
//
// A name that leads to a descriptor of this process (/dev/stdout, /dev/fd/3, /proc/self/fd/3) is read or written
// through that descriptor, not opened anew: a file that a shell opened for appending is appended to, and nothing that
// the descriptor already holds is cut. A descriptor that only marks a file (O_PATH) opens that file. A regular file
// read so is opened anew at the place where the descriptor stands, so that each reader of it keeps its own place.
//
// A FIFO is opened for reading without waiting for a writer, so that a run may open several in any order while their
// writers open them in another; its first read waits for the writer's data or its leaving, and reading then blocks as
// usual. A descriptor of this process that leads to a FIFO opened so is read the same way.
class RawFile {
 public:
  enum class Mode { Read, Create };

  ResultCode open(const std::string& name, Mode mode);
  // Must be called on a written file to learn whether the last bytes reached the disk.
  ResultCode close();
  bool isOpen() const { return m_pcFile != nullptr; }
  const std::string& getName() const { return m_cName; }

  // Fills `bytes` unless the file ends first; `count` tells how many there were.
  ResultCode readSome(std::span<uint8_t> bytes, size_t& count);
  // Fills `bytes`, or gives FileEnded without a message.
  ResultCode read(std::span<uint8_t> bytes);
  ResultCode write(ByteRange bytes);

  ResultCode seek(int64_t position);
  int64_t tell() const;
  // False for a pipe or a terminal.
  bool isSeekable() const;
  // For waiting until data comes. A read through it bypasses this object's buffer: a file is read one way only.
  int getDescriptor() const { return isOpen() ? fileno(m_pcFile.get()) : -1; }

 private:
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };

  ResultCode reportError(const char* action) const;

  ResultCode awaitWriter();

  std::unique_ptr<std::FILE, Closer> m_pcFile;
  std::string m_cName;
  bool m_bAwaitsWriter = false;  // a FIFO that has not been read yet, still without blocking
};

// A name leads through at most this many symbolic links; more count as a loop.
inline constexpr int kMostLinks = 40;
// Where a symbolic link leads, read against the link's own folder; empty for a name that is no link.
std::filesystem::path followLink(const std::filesystem::path& name);

// The descriptor of this process that a name leads to, following its symbolic links; none for any other name.
std::optional<int> findProcessDescriptor(const std::string& name);
// The name under which this process's descriptor can be opened, read or written.
std::string getDescriptorName(int descriptor);

}  // namespace quarvel
