#include "encoder_app/source_backlog.h"

#include <gtest/gtest.h>

#include <string>

namespace quarvel {
namespace {

ByteBuffer toBytes(const std::string& text) { return {text.begin(), text.end()}; }

// The bytes leave in the order they came, whether they waited in memory, in the file behind it, or in memory again once
// the file was emptied.
TEST(SourceBacklog, GivesBytesInTheOrderTheyCameAcrossMemoryAndFile) {
  struct Step {
    std::string appended;  // or, when empty, `taken` is taken
    std::string taken;
  };
  const Step steps[] = {
      {"abc", ""},    {"defg", ""},  // past the 4 bytes of memory: into the file
      {"", "ab"},     {"h", ""},     // the file holds bytes, so these go behind them though memory has room
      {"", "cdefgh"},                // from memory, then from the file, which is emptied
      {"ij", ""},     {"", "i"},    {"kl", ""}, {"", "jkl"},
  };
  SourceBacklog backlog(4);
  std::string held;
  for (const Step& step : steps) {
    if (!step.appended.empty()) {
      ASSERT_EQ(backlog.append(toBytes(step.appended), "test"), ResultCode::Ok) << step.appended;
      held += step.appended;
    } else {
      ByteBuffer taken(step.taken.size());
      ASSERT_EQ(backlog.take(taken), ResultCode::Ok) << step.taken;
      EXPECT_EQ(std::string(taken.begin(), taken.end()), step.taken);
      held.erase(0, step.taken.size());
    }
    EXPECT_EQ(backlog.size(), std::ssize(held)) << "after " << step.appended << step.taken;
  }
  ByteBuffer tooMany(1);
  EXPECT_EQ(backlog.take(tooMany), ResultCode::Failure);
}

}  // namespace
}  // namespace quarvel
