/*
 * Turns the command line into the decoder's settings: two file names, then an optional picture
 * order limit, then an optional concealment mode. The options are told apart by position and by
 * the "-ec" marker, and settings are stored as they are parsed, so a failure can leave some
 * already changed.
 */
#include "decoder/app/decoder_config.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "common/base/report.h"

namespace quarvel {
namespace {

ResultCode printUsage(const char* program) {
  std::printf("usage: %s BitstreamFile YuvOutputFile [MaxPocDiff] [-ec <1..3>]\n\n", program);
  return ResultCode::Failure;
}

bool isConcealmentOption(std::string_view argument) {
  // Taking the character as unsigned matters, since tolower is undefined for negative values other
  // than EOF.
  return std::ranges::equal(argument, std::string_view("-ec"),
                            [](unsigned char given, char wanted) { return std::tolower(given) == wanted; });
}

// The leading digits of `text`, or 0 when there are none.
int toInteger(const char* text) {
  // The lower bound is -INT_MAX rather than INT_MIN so that std::abs on the result cannot
  // overflow.
  return static_cast<int>(std::clamp<long long>(std::strtoll(text, nullptr, 10), -INT_MAX, INT_MAX));
}

}  // namespace

ResultCode DecoderConfig::parseCommandLine(std::span<const char* const> arguments) {
  const char* program = arguments.empty() ? "Ostrane" : arguments[0];
  if (arguments.size() < 3 || arguments.size() > 6) return printUsage(program);
  m_cBitstreamFile = arguments[1];
  m_cYuvOutputFile = arguments[2];

  auto options = arguments.subspan(3);
  const bool hasPocDiff = !options.empty() && !isConcealmentOption(options[0]);
  if (hasPocDiff) {
    // The sign is dropped, so -4 and 4 mean the same.
    m_iMaxPocDiff = std::abs(toInteger(options[0]));
    if (m_iMaxPocDiff == 0) return reportFailure(ResultCode::Failure, "MaxPocDiff must be a number other than 0");
    options = options.subspan(1);
  }
  if (options.empty() || !isConcealmentOption(options[0])) return ResultCode::Ok;
  if (options.size() != 2) return printUsage(program);

  // "-ec 0" is only taken in place of MaxPocDiff.
  const int mode = toInteger(options[1]);
  // The upper bound keeps the cast below within the enumerators.
  if (mode < (hasPocDiff ? 1 : 0) || mode > static_cast<int>(ConcealmentMode::TemporalDirect)) {
    return printUsage(program);
  }
  m_eErrorConcealment = static_cast<ConcealmentMode>(mode);
  return ResultCode::Ok;
}

}  // namespace quarvel
