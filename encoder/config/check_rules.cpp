#include "encoder/config/check_rules.h"

#include <cmath>
#include <cstdio>

#include "common/syntax/level_limits.h"

namespace quarvel {

ResultCode refuse(const char* message) {
  std::printf("\n%s\n", message);
  return ResultCode::InvalidValue;
}

ResultCode enforce(std::initializer_list<Rule> rules) {
  for (const Rule& rule : rules) {
    if (rule.broken) return refuse(rule.message);
  }
  return ResultCode::Ok;
}

bool exceedsLargestLevel(const VideoFormat& format) {
  return !getLevelLimits(kHighestLevelIdc).holdsFrame(format.widthInMbs(), format.heightInMbs());
}

int log2Ratio(double smaller, double larger) {
  constexpr double kTolerance = 0.0001;
  const double exact = std::log2(larger / smaller);
  const double whole = std::round(exact);
  return whole >= 0 && std::abs(exact - whole) < kTolerance ? static_cast<int>(whole) : kNoPowerOfTwo;
}

}  // namespace quarvel
