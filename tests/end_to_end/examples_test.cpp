#include <algorithm>
#include <fstream>
#include <sstream>

#include "tests/end_to_end/workspace.h"

namespace quarvel {
namespace {

const std::filesystem::path kExamples = QUARVEL_SOURCE_DIR "/examples";

std::vector<std::string> listExamples() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(kExamples)) {
    if (entry.is_directory()) names.push_back(entry.path().filename());
  }
  std::ranges::sort(names);
  return names;
}

class Example : public testing::TestWithParam<std::string> {};

TEST_P(Example, DecodesToItsReconstruction) {
  const Workspace workspace;
  std::filesystem::copy(kExamples / GetParam(), workspace.getPath(""));
  workspace.succeed("grep -o 'MakeTestVideo .*' main.cfg | sh -e");
  workspace.succeed("Kelvorn -pf main.cfg -frms 3");
  const Bytes decoded = workspace.decode(workspace.read("stream.264"));
  EXPECT_TRUE(!decoded.empty() && decoded == workspace.read("recon.yuv"));
}

INSTANTIATE_TEST_SUITE_P(Examples, Example, testing::ValuesIn(listExamples()), [](const auto& example) {
  std::string name = example.param;
  std::ranges::replace(name, '-', '_');
  return name;
});

std::vector<std::string> splitLines(const std::string& text) {
  std::istringstream lines(text);
  std::vector<std::string> split;
  for (std::string line; std::getline(lines, line);) split.push_back(line);
  return split;
}

// The blocks of indented lines in the section under the heading, without their indent.
std::vector<std::string> readReadmeBlocks(const std::string& heading) {
  const std::string indent = "    ";
  std::ifstream file(QUARVEL_SOURCE_DIR "/README.md");
  std::string line;
  while (std::getline(file, line) && line != heading) {
  }
  std::vector<std::string> blocks;
  bool inBlock = false;
  while (std::getline(file, line) && !line.starts_with("## ")) {
    const bool isIndented = line.starts_with(indent);
    if (isIndented && !inBlock) blocks.emplace_back();
    if (isIndented) blocks.back() += line.substr(indent.size()) + "\n";
    inBlock = isIndented;
  }
  return blocks;
}

// The lines that the README gives for a user's own clip, run twice in one shell in a project folder, the second time
// over the first run's files. The clip is 16:9 at 25 frames a second, for 352x288 at 30.
TEST(Readme, OwnVideoLinesRunAgainAsTheyStand) {
  const Workspace workspace;
  if (workspace.run("command -v ffmpeg").status != 0) GTEST_SKIP() << "ffmpeg is not installed: the lines need it";
  const std::vector<std::string> blocks = readReadmeBlocks("## Your own video");
  ASSERT_FALSE(blocks.empty() || blocks[0].find("Kelvorn") == std::string::npos)
      << "README.md has no lines for one's own video";
  const std::string& lines = blocks[0];
  workspace.write("lines.sh", lines);
  workspace.succeed("mkdir -p project/build && ln -s '" QUARVEL_PROGRAM_DIR
                    "' project/build/bin && ln -s '" QUARVEL_SOURCE_DIR "/examples' project/examples");
  workspace.succeed("ffmpeg -v error -f lavfi -i testsrc2=size=320x180:rate=25 -t 2 -pix_fmt yuv420p project/my.mp4");
  // Without the programs on its path, as a user's shell is.
  const Outcome outcome = workspace.run("PATH=${PATH#*:} && cd project && set -e && . ../lines.sh && . ../lines.sh");
  ASSERT_EQ(outcome.status, 0) << outcome.errors;
  // The clip keeps its shape: black rows above it, and 30 frames a second of it for 33 frames.
  const VideoFormat format{352, 288};
  const std::vector<Bytes> frames = splitFrames(workspace.read("project/trial/large.yuv"), format);
  ASSERT_EQ(frames.size(), 33u);
  EXPECT_EQ(frames[0].substr(0, format.width), Bytes(format.width, '\x10')) << "the first row is not black";
  EXPECT_NE(frames[0].substr(format.width * format.height / 2, format.width), Bytes(format.width, '\x10'));
}

// The summary that the README shows is the one that the example of scripts/example prints, row by row.
TEST(Readme, SummaryIsTheOneThatTheExamplePrints) {
  const std::vector<std::string> blocks = readReadmeBlocks("## Your own video");
  const auto shown =
      std::ranges::find_if(blocks, [](const std::string& block) { return block.find("SNR Lv") != std::string::npos; });
  ASSERT_NE(shown, blocks.end()) << "README.md shows no summary";
  const Workspace workspace;
  std::filesystem::copy(kExamples / "spatial", workspace.getPath(""));
  workspace.succeed("grep -o 'MakeTestVideo .*' main.cfg | sh -e");
  const std::string output = workspace.succeed("Kelvorn -pf main.cfg");
  const size_t start = output.find("SUMMARY:\n");
  ASSERT_NE(start, std::string::npos) << output;
  const size_t rows = start + std::string("SUMMARY:\n").size();
  const std::string printed = output.substr(rows, output.find("\n\n", rows) + 1 - rows);
  const std::vector<std::string> want = splitLines(*shown), got = splitLines(printed);
  for (size_t line = 0; line < std::max(want.size(), got.size()); ++line) {
    EXPECT_EQ(line < got.size() ? got[line] : "", line < want.size() ? want[line] : "")
        << "line " << line + 1 << " of the summary: Kelvorn prints the first, README.md shows the second";
  }
}

}  // namespace
}  // namespace quarvel
