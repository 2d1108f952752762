#include "encoder_app/output_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "encoder_app/stream_output.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;

class Folder {
 public:
  Folder() : m_cPath(fs::temp_directory_path() / "quarvel-XXXXXX") {
    std::string name = m_cPath;
    EXPECT_NE(mkdtemp(name.data()), nullptr);
    m_cPath = name;
  }
  Folder(const Folder&) = delete;
  ~Folder() { fs::remove_all(m_cPath); }

  std::string operator/(const std::string& name) const { return m_cPath / name; }
  static std::string read(const std::string& name) {
    std::ostringstream content;
    content << std::ifstream(name, std::ios::binary).rdbuf();
    return content.str();
  }
  static void write(const std::string& name, const std::string& content) {
    std::ofstream(name, std::ios::binary) << content;
  }

 private:
  fs::path m_cPath;
};

TEST(StreamOutput, KeepsTheCollectedStreamWhenItCannotBeCopied) {
  const Folder folder;
  StreamOutput stream;
  ASSERT_EQ(stream.open(folder / "absent/s.264", folder / "s.264.temp"), ResultCode::Ok);
  const uint8_t units[2][2] = {{0x67, 1}, {0x06, 2}};
  for (const auto& unit : units) ASSERT_EQ(stream.writeNalUnit(unit), ResultCode::Ok);
  EXPECT_EQ(stream.close(), ResultCode::Failure);
  EXPECT_EQ(Folder::read(folder / "s.264.temp"), std::string("\0\0\0\1\x67\1\0\0\0\1\x06\2", 12));
}

// An output that cannot take its place after the check, since a folder has taken its name: the message says which
// outputs are in place, and where the others are.
TEST(OutputFiles, ARenameThatFailsSaysWhatIsWhere) {
  const Folder folder;
  EncoderConfig config;
  config.m_bAVCMode = true;
  config.getLayer(0).m_cReconFile = folder / "recon.yuv";
  Folder::write(folder / "recon.yuv", "earlier recon");
  OutputFiles outputs(config, folder / "s.264");
  ASSERT_EQ(outputs.prepare(), ResultCode::Ok);
  Folder::write(outputs.redirect(config).getLayer(0).m_cReconFile, "recon");
  Folder::write(outputs.getStreamFile(), "stream");
  fs::create_directories(folder / "s.264/taken");

  testing::internal::CaptureStderr();
  EXPECT_EQ(outputs.commit(), ResultCode::Failure);
  const std::string message = testing::internal::GetCapturedStderr();
  const std::string stream = folder / "s.264";
  const std::string temporary = folder / ".s.264.quarvel-part";
  EXPECT_EQ(message, "cannot rename " + temporary + " to " + stream +
                         ": File exists\nin place: " + (folder / "recon.yuv") + "\nnot in place: " + stream +
                         " (this run's output is in " + temporary + ")\n");
  EXPECT_EQ(Folder::read(folder / "recon.yuv"), "recon");
  EXPECT_EQ(Folder::read(folder / ".s.264.quarvel-part"), "stream");
}

// A file without a name is locked as a named one is: another run that reaches it through /proc finds it held, while
// this process, which holds it, is no other run.
TEST(TemporaryFile, AFileWithoutANameIsLockedAgainstOtherRuns) {
  TemporaryFile file;
  ASSERT_EQ(file.createUnnamed(), ResultCode::Ok);
  const int other = open(file.getAccessName().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  EXPECT_NE(flock(other, LOCK_SH | LOCK_NB), 0);
  EXPECT_EQ(errno, EWOULDBLOCK);
  close(other);
  EXPECT_FALSE(isHeldByLiveRun(file.getAccessName()));
}

}  // namespace
}  // namespace quarvel
