/*
 * Parses command lines with two file names and optional arguments, and tells three outcomes apart:
 * accepted, refused with the usage text, and refused without it.
 */
#include "decoder/app/decoder_config.h"

#include <gtest/gtest.h>

#include <vector>

namespace quarvel {
namespace {

TEST(DecoderConfigTest, TakesEveryArgumentForm) {
  enum Outcome { Accepted, Usage, Refused };
  struct Case {
    std::vector<const char*> options;
    Outcome outcome;
    int maxPocDiff = 1000;
    int mode = 0;
  };
  // The option name ignores case, and -7 is taken as 7. A single word after the number is ignored,
  // but a trailing -ec is not. After a number, mode 0 is refused although -ec 0 alone is accepted.
  const Case cases[] = {
      {{}, Accepted},
      {{"-EC", "2"}, Accepted, 1000, 2},
      {{"-ec", "0"}, Accepted},
      {{"3", "-ec", "2"}, Accepted, 3, 2},
      {{"3", "extra"}, Accepted, 3},
      {{"-7"}, Accepted, 7},
      {{"abc"}, Refused},
      {{"-ec"}, Usage},
      {{"-ec", "4"}, Usage},
      {{"-ec", "-1"}, Usage},
      {{"4", "-ec"}, Usage},
      {{"4", "-ec", "0"}, Usage},
      {{"4", "-ec", "1", "more"}, Usage},
  };
  for (const Case& row : cases) {
    std::vector<const char*> arguments = {"Ostrane", "in.264", "out.yuv"};
    arguments.insert(arguments.end(), row.options.begin(), row.options.end());
    SCOPED_TRACE(testing::PrintToString(row.options));
    DecoderConfig config;
    testing::internal::CaptureStdout();
    const ResultCode result = config.parseCommandLine(arguments);
    // The usage text must appear for Usage and stay away for the other two outcomes.
    EXPECT_EQ(testing::internal::GetCapturedStdout().starts_with("usage: Ostrane "), row.outcome == Usage);
    ASSERT_EQ(result == ResultCode::Ok, row.outcome == Accepted);
    // The configuration is compared only when parsing succeeded; a refused line makes no promise
    // about it.
    if (row.outcome != Accepted) continue;
    EXPECT_EQ(config.m_iMaxPocDiff, row.maxPocDiff);
    EXPECT_EQ(static_cast<int>(config.m_eErrorConcealment), row.mode);
  }
}

}  // namespace
}  // namespace quarvel
