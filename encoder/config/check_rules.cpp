/*
 * Gives the configuration checks their common tools: printing a refusal, testing rules in order,
 * and comparing sizes and rates.
 */
#include "encoder/config/check_rules.h"

#include <cmath>
#include <cstdio>

#include "common/syntax/level_limits.h"
#include "encoder/config/missed_level_limits.h"

namespace quarvel {

ResultCode refuse(const char* message) {
  std::printf("\n%s\n", message);
  return ResultCode::InvalidValue;
}

ResultCode enforce(std::initializer_list<Rule> rules) {
  // The caller's list is evaluated in full before the first test, so no condition may count on an
  // earlier rule to guard it.
  for (const Rule& rule : rules) {
    if (rule.broken) return refuse(rule.message);
  }
  return ResultCode::Ok;
}

ResultCode checkFrameSize(const VideoFormat& format, const VideoFormat* base, bool interlaced) {
  const LevelDemand demand{.widthInMbs = format.widthInMbs(), .heightInMbs = format.heightInMbs()};
  if (getLevelLimits(kHighestLevelIdc).holdsFrame(demand.widthInMbs, demand.heightInMbs)) return ResultCode::Ok;
  const std::vector<LevelKey> keys = getSizeKeys(demand, base, interlaced);
  return refuse(
      ("Frame size is too large for every level: " + describeMissedLimit(demand, LevelLimit::FrameSize, keys)).c_str());
}

int log2Ratio(double smaller, double larger) {
  constexpr double kTolerance = 0.0001;
  const double exact = std::log2(larger / smaller);
  const double whole = std::round(exact);
  // 7.5 and 30 give 2; 15 and 29.97 give about 0.9986, which is too far from 1. NaN, infinite and
  // negative results fail the comparisons and give kNoPowerOfTwo.
  return whole >= 0 && std::abs(exact - whole) < kTolerance ? static_cast<int>(whole) : kNoPowerOfTwo;
}

}  // namespace quarvel
