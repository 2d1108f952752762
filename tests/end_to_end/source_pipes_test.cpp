#include <map>

#include "tests/end_to_end/encoding.h"

// Sources that give their data only once, named pipes and standard input: a run reads each of them once, and codes
// what the same regular files give, though the tone maps and two layers read their sources more than once.

namespace quarvel {
namespace {

constexpr int kRefused = -3;

const Row kSingleLayer{.name = "single layer", .main = avcMode()};
const Row kTwoLayers{.name = "two layers", .layers = {"", kDyadic}};  // tone maps drawn from both sources
const Row kQualityLayers{.name = "quality layers", .layers = {"", kFiner}};

// A writer into one of the named pipes a.fifo and b.fifo. It stops by itself should the encoder never read the pipe.
std::string feed(const std::string& source, const std::string& pipe) {
  return "timeout 60 " + source + " >" + pipe + " & writers=\"$writers $!\"; ";
}

struct PipeCase {
  std::string name;
  Row row;
  std::string feeding;         // shell commands before the encoder's
  std::string options;         // of the encoder, naming the pipes
  std::string fromFiles = "";  // of the same run from regular files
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
  const PipeCase cases[] = {
      {"single layer from a named pipe", kSingleLayer, noTemporaryFolder + feed("cat source0.yuv", "a.fifo"),
       "-org 0 a.fifo"},
      {"single layer from standard input", kSingleLayer, noTemporaryFolder + "cat source0.yuv | ", "-org 0 /dev/stdin"},
      {"two layers from named pipes", kTwoLayers, feed("cat source0.yuv", "a.fifo") + feed("cat source1.yuv", "b.fifo"),
       "-org 0 a.fifo -org 1 b.fifo"},
      {"two layers from named pipes that one writer feeds in turn, the upper first", kTwoLayers,
       feed("sh -c 'exec 3>a.fifo 4>b.fifo; for frame in $(seq 0 10); do "
            "dd if=source1.yuv bs=24576 skip=$frame count=1 status=none >&4; "
            "dd if=source0.yuv bs=6144 skip=$frame count=1 status=none >&3; done'",
            "/dev/null"),
       "-org 0 a.fifo -org 1 b.fifo"},
      {"two layers, the upper from standard input", kTwoLayers, "cat source1.yuv | ", "-org 1 /dev/stdin"},
      {"two layers, the upper from standard input on its file", kTwoLayers, "", "-org 1 /dev/stdin <source1.yuv"},
      {"two layers, both from one named pipe", kQualityLayers, feed("cat source0.yuv", "a.fifo"),
       "-org 0 a.fifo -org 1 a.fifo", "-org 1 source0.yuv"},
      {"two layers from named pipes that hold more frames than the run codes, all of which the tone maps read",
       kTwoLayers, feed("cat source0.yuv", "a.fifo") + feed("cat source1.yuv", "b.fifo"),
       "-frms 5 -org 0 a.fifo -org 1 b.fifo", "-frms 5"},
      {"two layers from regular files, which are not copied", kTwoLayers, noTemporaryFolder, ""},
  };
  for (const PipeCase& test : cases) {
    const Encoding encoding(test.row);
    encoding.encode(test.fromFiles);
    std::map<std::string, Bytes> expected;
    for (const std::string& name : listOutputs(encoding)) {
      expected[name] = encoding.read(name);
      encoding.remove(name);
    }
    encoding.succeed("mkfifo a.fifo b.fifo");
    const Outcome outcome = encodeFromPipes(encoding, test);
    EXPECT_EQ(outcome.status, 0) << test.name << "\n" << outcome.errors;
    for (const auto& [name, content] : expected) {
      EXPECT_TRUE(encoding.read(name) == content) << test.name << ": " << name;
    }
  }
}

// A pipe whose data ends before the frames that the run codes, or that finds no room for its copy, is refused before
// coding, by a message that names it: no file is created or changed.
TEST(SourcePipes, ThatCannotBeReadAreRefusedBeforeCoding) {
  struct Refusal {
    PipeCase run;
    std::string message;
  };
  const Refusal cases[] = {
      {{"a named pipe that ends early", kTwoLayers,
        feed("cat source0.yuv", "a.fifo") + feed("head -c 30000 source1.yuv", "b.fifo"), "-org 0 a.fifo -org 1 b.fifo"},
       "YUV input file b.fifo holds too few frames: 1 of the 11"},
      {{"standard input that ends early", kTwoLayers, "head -c 30000 source1.yuv | ", "-org 1 /dev/stdin"},
       "YUV input file /dev/stdin holds too few frames"},
      {{"standard input without a temporary folder", kTwoLayers, "export TMPDIR=/nonexistent; cat source1.yuv | ",
        "-org 1 /dev/stdin"},
       "/dev/stdin can be read only once"},
  };
  for (const auto& [test, message] : cases) {
    const Encoding encoding(test.row);
    encoding.succeed("mkfifo a.fifo b.fifo");
    const std::vector<std::string> before = encoding.listFiles();
    const Outcome outcome = encodeFromPipes(encoding, test);
    EXPECT_EQ(outcome.status, kRefused) << test.name;
    EXPECT_TRUE(outcome.mentions(message)) << test.name << "\n" << outcome.errors;
    EXPECT_EQ(encoding.listFiles(), before) << test.name;
  }
}

}  // namespace
}  // namespace quarvel
