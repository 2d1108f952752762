#include <map>

#include "tests/end_to_end/encoding.h"

// Where the report goes: never into a file, whichever standard descriptors a program starts with, and to standard
// error from the first byte where an output is standard output.

namespace quarvel {
namespace {

constexpr int kFailure = -1, kBadCommandLine = -2, kBadConfiguration = -3, kFileEnded = -3, kDecodingFailed = -5;

// The single-layer mode opens one source before its outputs, so that the first output takes a closed descriptor.
const Row kSingleLayer = {.main = avcMode()};

std::map<std::string, Bytes> readFiles(const Workspace& workspace) {
  std::map<std::string, Bytes> files;
  for (const std::string& name : workspace.listFiles()) files[name] = workspace.read(name);
  return files;
}

// The same run with closed standard descriptors leaves the same files, byte for byte, as with open ones, and ends
// with the same status. A closed descriptor would otherwise be the next file that the program opens: an output,
// which the report then ran into.
TEST(StandardStreams, ClosedDescriptorsKeepTheReportOutOfTheFiles) {
  const Encoding encoding(kSingleLayer);
  Bytes damaged = encoding.encode();
  // Damage in the last pictures: the first ones are written, then the decoder reports the error and stops.
  for (size_t at = damaged.size() * 3 / 4; at < damaged.size(); at += 7) damaged[at] ^= 0x5a;
  encoding.write("damaged.264", damaged);
  // A writer that gives 9 of the 11 frames: the run ends as it reads the tenth, with its reconstruction begun.
  encoding.succeed("mkdir pipes && mkfifo pipes/short.fifo");  // in a folder, which the snapshots do not read
  const std::string shortWriter =
      "timeout 60 head -c " + std::to_string(9 * 64 * 64 * 3 / 2) + " source0.yuv >pipes/short.fifo & ";

  struct Case {
    std::string name;
    std::string command;
    int status;
    std::string output;  // that the run leaves
  };
  const Case cases[] = {
      {"Ostrane", "Ostrane stream.264 out.yuv", 0, "out.yuv"},
      {"Ostrane, a damaged stream", "Ostrane damaged.264 out.yuv", kDecodingFailed, "out.yuv"},
      {"Kelvorn, a source that ends early", shortWriter + encoding.getCommand("-org 0 pipes/short.fifo"), kFileEnded,
       ".recon0.yuv.quarvel-part"},
  };
  const std::map<std::string, Bytes> before = readFiles(encoding);
  const auto removeNewFiles = [&](const std::map<std::string, Bytes>& files) {
    for (const auto& [name, content] : files) {
      if (!before.contains(name)) encoding.remove(name);
    }
  };
  for (const Case& test : cases) {
    const Outcome open = encoding.run(test.command);
    ASSERT_EQ(open.status, test.status) << test.name << "\n" << open.errors;
    ASSERT_TRUE(encoding.has(test.output)) << test.name << "\n" << open.errors;
    const std::map<std::string, Bytes> expected = readFiles(encoding);
    for (const std::string closed : {"<&- >&-", "<&- 2>&-", "<&- >&- 2>&-"}) {
      removeNewFiles(expected);
      EXPECT_EQ(encoding.run(test.command + " " + closed).status, test.status) << test.name << ", " << closed;
      const std::map<std::string, Bytes> files = readFiles(encoding);
      for (const auto& [name, content] : expected) {
        EXPECT_TRUE(files.contains(name) && files.at(name) == content) << test.name << ", " << closed << ": " << name;
      }
      EXPECT_EQ(files.size(), expected.size()) << test.name << ", " << closed;
    }
    removeNewFiles(expected);
  }
}

// Where an output is standard output, the report goes to standard error from its first byte, banner included, also
// when the run is then refused: nothing lands in a file that the run reads or leaves as it was.
TEST(StandardStreams, TheReportLeavesStandardOutputBeforeTheFirstByte) {
  const Encoding encoding(kSingleLayer);
  encoding.encode();
  encoding.write("empty.264", "");

  struct Case {
    std::string name;
    std::string command;
    std::string file;  // that stays as it was: "out" is empty before each run
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"Kelvorn, refused: its reconstruction would be its source",
       encoding.getCommand("-rec 0 /dev/stdout") + " >>source0.yuv", "source0.yuv", kBadConfiguration,
       "writing /dev/stdout would destroy source0.yuv"},
      {"Kelvorn, refused as its options are read", "Kelvorn -bf /dev/stdout -unknown >out", "out", kBadConfiguration,
       "supported options"},
      {"Kelvorn, a source that cannot be opened", encoding.getCommand("-org 0 missing.yuv -bf /dev/stdout") + " >out",
       "out", kFailure, "missing.yuv"},
      {"Ostrane, refused: its output would be its stream", "Ostrane stream.264 /dev/stdout >>stream.264", "stream.264",
       kFailure, "the output file /dev/stdout is the stream stream.264"},
      {"Ostrane, a bad argument", "Ostrane stream.264 /dev/stdout 0 >out", "out", kBadCommandLine, "MaxPocDiff"},
      {"Ostrane, an empty stream", "Ostrane empty.264 /dev/stdout >out", "out", kDecodingFailed,
       "no frame was written: /dev/stdout is left as it was"},
  };
  for (const Case& test : cases) {
    encoding.write("out", "");
    const Bytes content = encoding.read(test.file);
    const Outcome outcome = encoding.run(test.command);
    EXPECT_EQ(outcome.status, test.status) << test.name << "\n" << outcome.errors;
    EXPECT_TRUE(encoding.read(test.file) == content) << test.name;
    EXPECT_TRUE(outcome.errors.starts_with("Quarvel 8.12 ")) << test.name << "\n" << outcome.errors;
    EXPECT_NE(outcome.errors.find(test.message), std::string::npos) << test.name << "\n" << outcome.errors;
  }
}

// A refused command line may stop before the names of its outputs: where any argument names standard output, the
// whole report goes to standard error, banner and usage included, wherever the command line stops. Help that was asked
// for stays on standard output, and so does the report of a refused run none of whose names is standard output ("-"
// is a file of that name).
TEST(StandardStreams, ARefusedCommandLineThatNamesStandardOutputPrintsOnStandardError) {
  const std::string encoderUsage = "\n supported options:\n\n  -pf ", decoderUsage = "usage: Ostrane BitstreamFile";
  struct Case {
    std::string command;
    int status;
    bool toErrors;  // where all of the report goes: standard error, or else standard output
    std::string message, usage;
  };
  const Case cases[] = {
      {"Kelvorn -pf missing.cfg -bf /dev/stdout", kBadConfiguration, true, "failed to open missing.cfg parameter file",
       encoderUsage},
      {"Kelvorn -unknown -bf /dev/stdout", kBadConfiguration, true, "unknown option -unknown", encoderUsage},
      {"Kelvorn -bf /dev/stdout", kBadConfiguration, true, "Maximum frame rate not supported", encoderUsage},
      {"Ostrane missing.264 /dev/stdout", kFailure, true, "failed to open input bitstream file missing.264", ""},
      {"Ostrane stream.264 /dev/stdout 5 -ec 3 more", kBadCommandLine, true, "", decoderUsage},
      {"Kelvorn -bf /dev/stdout -h", 0, false, "", encoderUsage},
      {"Kelvorn -pf missing.cfg -bf -", kBadConfiguration, false, "failed to open missing.cfg parameter file",
       encoderUsage},
  };
  const Workspace workspace;
  for (const Case& test : cases) {
    const Outcome outcome = workspace.run(test.command);
    EXPECT_EQ(outcome.status, test.status) << test.command << "\n" << outcome.errors;
    const std::string& report = test.toErrors ? outcome.errors : outcome.output;
    const std::string& other = test.toErrors ? outcome.output : outcome.errors;
    EXPECT_TRUE(other.empty()) << test.command << ": standard " << (test.toErrors ? "output" : "error") << " receives "
                               << other.size() << " bytes, from " << other.substr(0, 40);
    EXPECT_TRUE(report.starts_with("Quarvel 8.12 ")) << test.command << "\n" << report;
    EXPECT_NE(report.find(test.message), std::string::npos) << test.command << "\n" << report;
    EXPECT_NE(report.find(test.usage), std::string::npos) << test.command << "\n" << report;
  }
  EXPECT_FALSE(workspace.has("-"));
}

}  // namespace
}  // namespace quarvel
