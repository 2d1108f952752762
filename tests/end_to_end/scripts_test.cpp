#include <gtest/gtest.h>

#include "tests/end_to_end/workspace.h"

// The scripts that CI runs work in a copy without its repository, such as a release archive.

namespace quarvel {
namespace {

TEST(Scripts, FormatCheckNeedsNoRepository) {
  const Workspace workspace;
  if (workspace.run("command -v clang-format").status != 0) GTEST_SKIP() << "clang-format is not installed";
  workspace.succeed("mkdir copy && tar -C '" QUARVEL_SOURCE_DIR
                    "' --exclude=./.git --exclude='./build*' -cf - . | tar -xf - -C copy");
  // What a build folder holds is no source of the project's.
  workspace.succeed("mkdir copy/build && printf 'int  f( ){return 0;}\\n' >copy/build/generated.cpp");
  const Outcome clean = workspace.run("copy/scripts/format --check");
  EXPECT_EQ(clean.status, 0) << clean.output << clean.errors;
  workspace.succeed("printf 'int  f( ){return 0;}\\n' >>copy/common/base/report.cpp");
  EXPECT_NE(workspace.run("copy/scripts/format --check").status, 0) << "a badly formatted source passes";
}

// ctest counts a skipped test as passed; scripts/test names it after the summary, with its reason.
TEST(Scripts, TestRunNamesWhatSkippedAndWhy) {
  const Workspace workspace;
  workspace.write("LastTest.log", R"(Output:
[ RUN      ] Suite.Runs
[       OK ] Suite.Runs (1 ms)
Output:
[ RUN      ] Suite.Skips
tests/end_to_end/suite_test.cpp:12: Skipped
ffmpeg is not installed:
it decodes the base layer

[  SKIPPED ] Suite.Skips (1 ms)
[  SKIPPED ] 1 test, listed below:
[  SKIPPED ] Suite.Skips
Output:
[ RUN      ] Suite.SkipsSilently
tests/end_to_end/suite_test.cpp:20: Skipped

[  SKIPPED ] Suite.SkipsSilently (0 ms)
)");
  EXPECT_EQ(
      workspace.succeed("bash -c '. " QUARVEL_SOURCE_DIR "/scripts/lib/skipped.sh && report_skipped LastTest.log'"),
      "\nThese tests did not run here:\n"
      "  Suite.Skips: ffmpeg is not installed: it decodes the base layer\n"
      "  Suite.SkipsSilently: it gave no reason\n");
}

}  // namespace
}  // namespace quarvel
