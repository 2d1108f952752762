#include <algorithm>
#include <map>
#include <span>
#include <utility>

#include "tests/end_to_end/encoding.h"

// Sources that give their data only once, named pipes, devices and standard input: a run reads each of them once, all
// side by side as their data comes, and no further than the frames that it codes, and codes what regular files holding
// just those frames give, whatever order their writers keep, though the tone maps and two layers read their sources
// more than once. A source that holds too few frames, a pipe or a regular file, is refused with its counts.

namespace quarvel {
namespace {

constexpr int kRefused = -3;

const Row kSingleLayer{.name = "single layer", .main = avcMode()};
const Row kTwoLayers{.name = "two layers", .layers = {"", kDyadic}};  // tone maps drawn from both sources
const Row kQualityLayers{.name = "quality layers", .layers = {"", kFiner}};
const std::string kNoToneMaps = "LumaToneMapMode=0 ChromaToneMapMode=0 ";
const Row kTwoLayersWithoutToneMaps{.name = "two layers without tone maps", .layers = {"", kDyadic + kNoToneMaps}};
// The lower two sources are copied for the tone map of the middle layer; the top layer alone reads its own.
const Row kThreeLayers{.name = "three layers", .layers = {"", kDyadic, kDyadic + kNoToneMaps + "QP=24"}};
const int kFrames = 11;
const int kFrameBytes[] = {64 * 64 * 3 / 2, 128 * 128 * 3 / 2, 128 * 128 * 3 / 2};
// An upper layer whose frames are larger than a pipe holds, so that a writer that gives it first must wait.
const std::string kLargeLayers[] = {"SourceWidth=128 SourceHeight=128 ", kDyadic + "SourceWidth=256 SourceHeight=256 "};
const int kLargeFrameBytes[] = {128 * 128 * 3 / 2, 256 * 256 * 3 / 2};

// A file that holds the first frames of a layer's source.
std::string keepFrames(int layer, int frames, const std::string& file) {
  return "head -c " + std::to_string(frames * kFrameBytes[layer]) + " source" + std::to_string(layer) + ".yuv >" +
         file + "; ";
}

// A run that writes more than this into a file is stopped: a source read to no end cannot fill the disk.
const std::string kFewFiles = "ulimit -f 8192; ";

// A writer into one of the named pipes a.fifo, b.fifo and c.fifo. It stops by itself should the encoder never read
// the pipe.
std::string feed(const std::string& source, const std::string& pipe) {
  return "timeout 60 " + source + " >" + pipe + " & writers=\"$writers $!\"; ";
}

const std::string kPipes[] = {"a.fifo", "b.fifo", "c.fifo"};  // of layers 0 to 2
std::string getDescriptor(int layer) { return std::to_string(layer + 3); }

// How much of each source one writer gives before it turns to the next.
enum class Turn { Frame, Bytes64K, WholeSource };

// One writer that opens the pipes of the layers in one order, then feeds them in another, in turns, until every
// source is given.
std::string feedInOrder(const std::vector<int>& opened, const std::vector<int>& fed, Turn turn,
                        std::span<const int> frameBytes = kFrameBytes) {
  constexpr int kPipeBytes = 1 << 16;
  std::string opens, turns, sources;
  int turnCount = 1;
  for (const int layer : opened) opens += ' ' + getDescriptor(layer) + '>' + kPipes[layer];
  for (const int layer : fed) {
    const std::string source = "source" + std::to_string(layer) + ".yuv";
    const int bytes = turn == Turn::Frame ? frameBytes[layer] : kPipeBytes;
    turnCount = std::max(turnCount, (kFrames * frameBytes[layer] + bytes - 1) / bytes);
    turns += "dd if=" + source + " bs=" + std::to_string(bytes) + " skip=$turn count=1 status=none >&" +
             getDescriptor(layer) + "; ";
    sources += "cat " + source + " >&" + getDescriptor(layer) + "; ";
  }
  const std::string feeding = turn == Turn::WholeSource
                                  ? sources
                                  : "for turn in $(seq 0 " + std::to_string(turnCount - 1) + "); do " + turns + "done";
  return feed("sh -c 'exec" + opens + "; " + feeding + "'", "/dev/null");
}

struct PipeCase {
  std::string name;
  Row row;
  std::string feeding;         // shell commands before the encoder's
  std::string options;         // of the encoder, naming the pipes
  std::string fromFiles = "";  // of the same run from regular files
  std::string files = "";      // shell commands that write those files
};

// A writer still waiting for its reader is stopped, and a hang fails instead of blocking.
Outcome encodeFromPipes(const Encoding& encoding, const PipeCase& test) {
  return encoding.run("writers=; " + test.feeding + "timeout 60 " + encoding.getCommand(test.options) +
                      "; status=$?; kill $writers 2>/dev/null; exit $status");
}

std::vector<std::string> listOutputs(const Encoding& encoding) {
  std::vector<std::string> names = {"stream.264"};
  for (int layer = 0; layer <= encoding.getTop(); ++layer) names.push_back("recon" + std::to_string(layer) + ".yuv");
  return names;
}

// Where TMPDIR leads nowhere, a run that made a copy would fail.
TEST(SourcePipes, GiveTheStreamAndReconstructionsOfRegularFiles) {
  const std::string noTemporaryFolder = "export TMPDIR=/nonexistent; ";
  const std::string writersStayOpen = "; exec sleep 60'";
  const PipeCase cases[] = {
      {"single layer from a named pipe", kSingleLayer, noTemporaryFolder + feed("cat source0.yuv", "a.fifo"),
       "-org 0 a.fifo"},
      {"single layer from standard input", kSingleLayer, noTemporaryFolder + "cat source0.yuv | ", "-org 0 /dev/stdin"},
      {"two layers from named pipes", kTwoLayers, feed("cat source0.yuv", "a.fifo") + feed("cat source1.yuv", "b.fifo"),
       "-org 0 a.fifo -org 1 b.fifo"},
      {"three layers from named pipes that one writer opens the top first, which is not copied, then feeds from the "
       "bottom",
       kThreeLayers, feedInOrder({2, 1, 0}, {0, 1, 2}, Turn::WholeSource), "-org 0 a.fifo -org 1 b.fifo -org 2 c.fifo"},
      {"three layers from named pipes that one writer feeds from the top, which is not copied and is read while the "
       "others are",
       kThreeLayers, feedInOrder({0, 1, 2}, {2, 1, 0}, Turn::WholeSource), "-org 0 a.fifo -org 1 b.fifo -org 2 c.fifo"},
      {"two layers, the upper from standard input", kTwoLayers, "cat source1.yuv | ", "-org 1 /dev/stdin"},
      {"two layers, the upper from standard input on its file", kTwoLayers, "", "-org 1 /dev/stdin <source1.yuv"},
      {"two layers, both from one named pipe", kQualityLayers, feed("cat source0.yuv", "a.fifo"),
       "-org 0 a.fifo -org 1 a.fifo", "-org 1 source0.yuv"},
      {"two layers from named pipes that hold more frames than the run codes: the tone maps read only those",
       kTwoLayers, feed("cat source0.yuv", "a.fifo") + feed("cat source1.yuv", "b.fifo"),
       "-frms 5 -org 0 a.fifo -org 1 b.fifo", "-frms 5 -org 0 first0.yuv -org 1 first1.yuv",
       keepFrames(0, 5, "first0.yuv") + keepFrames(1, 5, "first1.yuv")},
      {"two layers from named pipes whose writers stay open", kTwoLayers,
       feed("sh -c 'cat source0.yuv" + writersStayOpen, "a.fifo") +
           feed("sh -c 'cat source1.yuv" + writersStayOpen, "b.fifo"),
       "-org 0 a.fifo -org 1 b.fifo"},
      {"two layers, the upper from /dev/zero", kTwoLayers, kFewFiles, "-org 1 /dev/zero", "-org 1 zero.yuv",
       "head -c " + std::to_string(kFrames * kFrameBytes[1]) + " /dev/zero >zero.yuv; "},
      {"two layers, the upper from standard input that never ends", kTwoLayers,
       kFewFiles + "cat source1.yuv /dev/zero | ", "-org 1 /dev/stdin"},
      {"two layers from regular files, which are not copied", kTwoLayers, noTemporaryFolder, ""},
  };
  std::vector<PipeCase> all(std::begin(cases), std::end(cases));
  // One writer of both layers, as one decoder with two outputs: it gives the upper layer first, and more of it than
  // a pipe holds, which the run must read and keep until its layer needs it, whether the tone maps read the sources
  // before coding or not.
  const std::pair<Turn, std::string> turns[] = {
      {Turn::Frame, "a frame of each"}, {Turn::Bytes64K, "64 KiB of each"}, {Turn::WholeSource, "the whole of each"}};
  for (const std::string& toneMaps : {std::string(), kNoToneMaps}) {
    for (const auto& [turn, text] : turns) {
      all.push_back({"two large layers" + std::string(toneMaps.empty() ? "" : " without tone maps") +
                         " from named pipes that one writer feeds in turns of " + text + ", the upper first",
                     Row{.layers = {kLargeLayers[0], kLargeLayers[1] + toneMaps}},
                     feedInOrder({1, 0}, {1, 0}, turn, kLargeFrameBytes), "-org 0 a.fifo -org 1 b.fifo"});
    }
  }
  for (const PipeCase& test : all) {
    const Encoding encoding(test.row);
    if (!test.files.empty()) encoding.succeed(test.files);
    encoding.encode(test.fromFiles);
    std::map<std::string, Bytes> expected;
    for (const std::string& name : listOutputs(encoding)) {
      expected[name] = encoding.read(name);
      encoding.remove(name);
    }
    encoding.succeed("mkfifo a.fifo b.fifo c.fifo");
    const Outcome outcome = encodeFromPipes(encoding, test);
    EXPECT_EQ(outcome.status, 0) << test.name << "\n" << outcome.errors;
    for (const auto& [name, content] : expected) {
      EXPECT_TRUE(encoding.read(name) == content) << test.name << ": " << name;
    }
  }
}

// A source whose data ends before the frames that the run codes, or that finds no room for its copy, is refused by a
// message that names it, with the frames that it holds and the keys that set those that the run reads. A regular file
// is measured and a copy is made before coding: no picture is coded, and no file is created or changed. Every source
// that is known to be short before coding is named in the same run.
TEST(SourcePipes, ThatCannotBeReadAreRefused) {
  struct Refusal {
    PipeCase run;
    std::vector<std::string> messages;
    bool beforeCoding = true;
  };
  const Refusal cases[] = {
      {{"a named pipe that ends early", kTwoLayers,
        feed("cat source0.yuv", "a.fifo") + feed("head -c 30000 source1.yuv", "b.fifo"), "-org 0 a.fifo -org 1 b.fifo"},
       {"YUV input file b.fifo holds too few frames: 1 of the 11"}},
      {{"two named pipes that end early", kTwoLayers,
        feed("head -c 30000 source0.yuv", "a.fifo") + feed("head -c 30000 source1.yuv", "b.fifo"),
        "-org 0 a.fifo -org 1 b.fifo"},
       {"YUV input file a.fifo holds too few frames: 4 of the 11",
        "YUV input file b.fifo holds too few frames: 1 of the 11"}},
      {{"a regular file and a named pipe that end early", kTwoLayers, feed("head -c 30000 source1.yuv", "b.fifo"),
        "-frms 12 -org 1 b.fifo"},
       {"YUV input file source0.yuv holds too few frames: 11 of the 12",
        "YUV input file b.fifo holds too few frames: 1 of the 12"}},
      {{"standard input that ends early", kTwoLayers, "head -c 30000 source1.yuv | ", "-org 1 /dev/stdin"},
       {"YUV input file /dev/stdin holds too few frames"}},
      {{"standard input without a temporary folder", kTwoLayers, "export TMPDIR=/nonexistent; cat source1.yuv | ",
        "-org 1 /dev/stdin"},
       {"/dev/stdin can be read only once"}},
      {{"a named pipe that is not copied, whose writer comes and goes while the others are copied", kThreeLayers,
        feed("cat source0.yuv", "a.fifo") + feed("cat source1.yuv", "b.fifo") + feed("true", "c.fifo"),
        "-org 0 a.fifo -org 1 b.fifo -org 2 c.fifo"},
       {"c.fifo holds too few frames"},
       false},  // before coding or during it, as the copies and the writer race
      {{"two regular files of 20 frames for a run of 33", Row{.layers = {"", kDyadic}, .main = "FramesToBeEncoded=20"},
        "", "-frms 33"},
       {"YUV input file source0.yuv holds too few frames: 20 of the 33 that the run reads, frames of 64x64 at 1 byte a "
        "sample. FramesToBeEncoded (or -frms) is 33 at FrameRate 30, and layer 0 takes every one at its FrameRateIn 30",
        "YUV input file source1.yuv holds too few frames: 20 of the 33 that the run reads, frames of 128x128 at 1 byte "
        "a sample. FramesToBeEncoded (or -frms) is 33 at FrameRate 30, and layer 1 takes every one at its FrameRateIn "
        "30"}},
      {{"a regular file at half the frame rate",
        Row{.layers = {"FrameRateIn=15 FrameRateOut=15", kDyadic}, .main = "FramesToBeEncoded=20"}, "", "-frms 21"},
       {"YUV input file source0.yuv holds too few frames: 10 of the 11 that the run reads, frames of 64x64 at 1 byte a "
        "sample. FramesToBeEncoded (or -frms) is 21 at FrameRate 30, and layer 0 takes one in 2 at its FrameRateIn 15",
        "YUV input file source1.yuv holds too few frames: 20 of the 21"}},
      {{"standard input on a regular file of which two frames were read before", kTwoLayers,
        "exec <source0.yuv; dd bs=" + std::to_string(kFrameBytes[0]) + " count=2 status=none of=/dev/null; ",
        "-org 0 /dev/stdin"},
       {"YUV input file /dev/stdin holds too few frames: 9 of the 11"}},
      {{"a regular file of deep samples", Row{.layers = {"BitDepthLuma=10"}, .main = "FramesToBeEncoded=5"}, "",
        "-frms 6"},
       {"YUV input file source0.yuv holds too few frames: 5 of the 6 that the run reads, frames of 64x64 at 2 bytes"}},
      {{"a named pipe that ends early, when each layer reads its own", kTwoLayersWithoutToneMaps,
        feed("cat source0.yuv", "a.fifo") + feed("head -c 100000 source1.yuv", "b.fifo"),
        "-org 0 a.fifo -org 1 b.fifo"},
       {"YUV input file b.fifo holds too few frames: 4 of the 11 that the run reads, frames of 128x128"},
       false},
  };
  for (const auto& [test, messages, beforeCoding] : cases) {
    const Encoding encoding(test.row);
    encoding.succeed("mkfifo a.fifo b.fifo c.fifo");
    const std::vector<std::string> before = encoding.listFiles();
    const Outcome outcome = encodeFromPipes(encoding, test);
    EXPECT_EQ(outcome.status, kRefused) << test.name;
    for (const std::string& message : messages) {
      EXPECT_TRUE(outcome.mentions(message)) << test.name << ": " << message << "\n" << outcome.errors;
    }
    if (beforeCoding) {
      EXPECT_EQ(encoding.listFiles(), before) << test.name;
      EXPECT_FALSE(outcome.mentions("AU ")) << test.name << ": pictures were coded";
    }
  }
}

}  // namespace
}  // namespace quarvel
