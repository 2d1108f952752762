/*
 * Runs shell commands in a temporary folder that lives as long as its Workspace, and compares the
 * raw video they produce. A test and its programs exchange data through files there: decode writes
 * the stream, goes through succeed and run, and reads the result back. Each run overwrites the
 * captured output of the one before. The video functions take planar pictures in memory, luma
 * first.
 */
#include "tests/end_to_end/workspace.h"

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/io/yuv_file.h"

namespace quarvel {
namespace {

int sampleBytes(const VideoFormat& format) { return std::max(format.bitDepthLuma, format.bitDepthChroma) > 8 ? 2 : 1; }

// The index counts samples, not bytes. Two-byte samples are little-endian, so the bytes 0x34 0x02
// give 0x234; the unsigned cast keeps bytes from 128 up from turning negative.
int sampleAt(const Bytes& video, size_t index, const VideoFormat& format) {
  const auto byte = [&video](size_t at) { return static_cast<uint8_t>(video[at]); };
  return sampleBytes(format) == 1 ? byte(index) : byte(2 * index) | byte(2 * index + 1) << 8;
}

std::string describePosition(size_t sample, const VideoFormat& format) {
  const size_t frameSamples = format.width * format.height * 3 / 2;
  int index = static_cast<int>(sample % frameSamples);
  int plane = kLuma;
  // With 176x144 pictures, sample 63400 is index 25384 of picture 1; taking off 25344 luma samples
  // leaves 40 in Cb, which is macroblock (5, 0) at 8 samples each.
  for (; index >= format.planeWidth(plane) * format.planeHeight(plane); plane++) {
    index -= format.planeWidth(plane) * format.planeHeight(plane);
  }
  const int width = format.planeWidth(plane), size = kMbSize >> planeShift(plane);
  std::ostringstream text;
  text << "picture " << sample / frameSamples << ", macroblock (" << index % width / size << ", "
       << index / width / size << "), " << std::array{"luma", "Cb", "Cr"}[plane];
  return text.str();
}

}  // namespace

Workspace::Workspace() {
  // mkdtemp replaces the X characters in place, so the folder's name is known only after the call.
  std::string name = std::filesystem::temp_directory_path() / "quarvel-XXXXXX";
  EXPECT_NE(mkdtemp(name.data()), nullptr);
  m_cFolder = name;
}

Workspace::~Workspace() {
  if (testing::Test::HasFailure()) {
    std::printf("The files are in %s\n", m_cFolder.c_str());
  } else {
    std::filesystem::remove_all(m_cFolder);
  }
}

Bytes Workspace::read(const std::string& name) const {
  std::ostringstream content;
  // A missing file reads as empty, just like an empty one.
  content << std::ifstream(m_cFolder / name, std::ios::binary).rdbuf();
  return content.str();
}

void Workspace::write(const std::string& name, const Bytes& content) const {
  std::ofstream(m_cFolder / name, std::ios::binary) << content;
}

std::vector<std::string> Workspace::listFiles() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(m_cFolder)) {
    names.push_back(entry.path().filename());
  }
  std::erase_if(names, [](const std::string& name) { return name == "stdout.txt" || name == "stderr.txt"; });
  std::ranges::sort(names);
  return names;
}

Outcome Workspace::run(const std::string& command) const {
  // The parentheses make the redirections cover every part of a compound command, and the empty
  // input keeps a program from waiting for a keyboard.
  const std::string line = "cd '" + m_cFolder.string() + "' && PATH='" QUARVEL_PROGRAM_DIR "':$PATH && (" + command +
                           ") </dev/null >stdout.txt 2>stderr.txt";
  const int result = std::system(line.c_str());
  // An exit status keeps only eight bits; the signed cast turns 128 to 255 into -128 to -1.
  return {static_cast<int8_t>(WEXITSTATUS(result)), read("stdout.txt"), read("stderr.txt")};
}

std::string Workspace::succeed(const std::string& command) const {
  const Outcome outcome = run(command);
  // Taking the maximum first keeps the unsigned subtraction from wrapping: 120 characters start at
  // 0, 1000 at 700.
  const std::string lastLines = outcome.output.substr(std::max<size_t>(outcome.output.size(), 300) - 300);
  EXPECT_EQ(outcome.status, 0) << command << "\n" << lastLines << outcome.errors;
  return outcome.output;
}

Bytes Workspace::decode(const Bytes& stream, const std::string& arguments) const {
  write("input.264", stream);
  succeed("Ostrane input.264 decoded.yuv " + arguments);
  return read("decoded.yuv");
}

Bytes Workspace::decodeWithFfmpeg(const Bytes& stream) const {
  write("plain.264", stream);
  // With passthrough, ffmpeg neither repeats nor drops pictures to even out the timing.
  succeed("ffmpeg -v error -y -threads 1 -strict 1 -f h264 -i plain.264 -vsync passthrough -f rawvideo plain.yuv");
  return read("plain.yuv");
}

void keepStream(const Bytes& stream) {
  const char* folder = std::getenv("QUARVEL_KEEP_STREAMS");
  if (!folder) return;
  const testing::TestInfo& test = *testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(test.test_suite_name()) + "." + test.name() + ".264";
  // Names of parameterised tests contain slashes, which would otherwise be taken as folders.
  std::ranges::replace(name, '/', '.');
  std::filesystem::create_directories(folder);
  std::ofstream(std::filesystem::path(folder) / name, std::ios::binary) << stream;
}

std::vector<Bytes> splitFrames(const Bytes& video, const VideoFormat& format) {
  const size_t size = getYuvFrameBytes(format);
  std::vector<Bytes> frames;
  for (size_t at = 0; at < video.size(); at += size) frames.push_back(video.substr(at, size));
  return frames;
}

double meanLumaPsnr(const Bytes& video, const Bytes& source, const VideoFormat& format) {
  EXPECT_EQ(video.size(), source.size());
  if (video.size() != source.size()) return 0;
  const std::vector<Bytes> frames = splitFrames(video, format), originals = splitFrames(source, format);
  const int samples = format.width * format.height;
  double sum = 0;
  for (size_t frame = 0; frame < frames.size(); frame++) {
    // The small start keeps the division finite for identical pictures, which at 176x144 and 8
    // bits score about 122 dB.
    double error = 1e-3;
    for (int index = 0; index < samples; index++) {
      error += std::pow(sampleAt(frames[frame], index, format) - sampleAt(originals[frame], index, format), 2);
    }
    sum += 10 * std::log10(std::pow(format.maxSample(kLuma), 2) * samples / error);
  }
  return sum / static_cast<double>(frames.size());
}

testing::AssertionResult isSameVideo(const Bytes& decoded, const Bytes& expected, const VideoFormat& format) {
  const size_t frameBytes = getYuvFrameBytes(format);
  // Two empty videos count as a failure, so a decoder that wrote nothing cannot pass.
  if (decoded.size() != expected.size() || expected.empty()) {
    return testing::AssertionFailure() << decoded.size() / frameBytes << " pictures, not "
                                       << expected.size() / frameBytes;
  }
  if (decoded == expected) return testing::AssertionSuccess();
  // The mismatch is counted in bytes: byte 7 of a two-byte video lies in sample 3.
  const size_t sample = (std::ranges::mismatch(decoded, expected).in1 - decoded.begin()) / sampleBytes(format);
  return testing::AssertionFailure() << describePosition(sample, format) << ": decoded "
                                     << sampleAt(decoded, sample, format) << ", expected "
                                     << sampleAt(expected, sample, format);
}

}  // namespace quarvel
