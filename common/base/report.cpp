#include "common/base/report.h"

#include <cstdarg>
#include <cstdio>

namespace quarvel {

ResultCode reportFailure(ResultCode code, const char* format, ...) {
  std::fflush(stdout);  // keeps the order when both streams go to one place
  std::va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
  std::fputc('\n', stderr);
  return code;
}

}  // namespace quarvel
