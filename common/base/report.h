#pragma once

#include "common/base/result_code.h"

namespace quarvel {

// Prints one line on standard error that says what failed, and returns `code`.
[[gnu::format(printf, 2, 3)]] ResultCode reportFailure(ResultCode code, const char* format, ...);

}  // namespace quarvel
