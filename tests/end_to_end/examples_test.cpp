#include <algorithm>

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

}  // namespace
}  // namespace quarvel
