#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/base/byte_buffer.h"

namespace quarvel {

// A file with the given content that is removed again at the end of its scope.
class TemporaryFile {
 public:
  explicit TemporaryFile(const ByteBuffer& content = {})
      : m_cName(std::filesystem::temp_directory_path() / "quarvel-XXXXXX") {
    close(mkstemp(m_cName.data()));
    std::ofstream(m_cName, std::ios::binary) << std::string(content.begin(), content.end());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() { std::filesystem::remove(m_cName); }

  const std::string& getName() const { return m_cName; }
  ByteBuffer getContent() const {
    std::ifstream file(m_cName, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
  }

 private:
  std::string m_cName;
};

}  // namespace quarvel
