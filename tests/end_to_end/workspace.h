#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/base/video_format.h"
#include "tests/end_to_end/nal_units.h"

namespace quarvel {

struct Outcome {
  int status = 0;  // as the program returned it, so -3 and not 253
  std::string output;
  std::string errors;

  bool mentions(const std::string& text) const { return (output + errors).find(text) != std::string::npos; }
};

// A temporary folder in which the real programs run. It stays for inspection if the test has failed.
class Workspace {
 public:
  Workspace();
  Workspace(const Workspace&) = delete;
  ~Workspace();

  std::string getPath(const std::string& name) const { return m_cFolder / name; }
  bool has(const std::string& name) const { return std::filesystem::exists(m_cFolder / name); }
  Bytes read(const std::string& name) const;
  void write(const std::string& name, const Bytes& content) const;
  void remove(const std::string& name) const { std::filesystem::remove(m_cFolder / name); }
  // In order, leaving out the two files that hold what the last command printed.
  std::vector<std::string> listFiles() const;

  // A shell command; Kelvorn, Ostrane and MakeTestVideo are on its path.
  Outcome run(const std::string& command) const;

  // These fail the test unless the status is 0. The last two give the decoded video.
  std::string succeed(const std::string& command) const;
  Bytes decode(const Bytes& stream, const std::string& arguments = "") const;
  Bytes decodeWithFfmpeg(const Bytes& stream) const;

 private:
  std::filesystem::path m_cFolder;
};

// Copies the stream into the folder that QUARVEL_KEEP_STREAMS names, if it is set: these are the fuzzer's seeds.
void keepStream(const Bytes& stream);

// Raw video.
std::vector<Bytes> splitFrames(const Bytes& video, const VideoFormat& format);
double meanLumaPsnr(const Bytes& video, const Bytes& source, const VideoFormat& format);

// A failure names the first picture, macroblock and plane that differ.
testing::AssertionResult isSameVideo(const Bytes& decoded, const Bytes& expected, const VideoFormat& format);

}  // namespace quarvel
