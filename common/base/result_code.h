#pragma once

namespace quarvel {

// The status of every fallible operation. The values are also the programs' exit statuses.
enum class [[nodiscard]] ResultCode : int{
    Ok = 0,
    Failure = -1,       // anything without a code of its own
    OutOfBits = -2,     // a read found the NAL unit exhausted
    FileEnded = -3,     // a file read found too few bytes
    SkipOverrun = -4,   // a skip asked for more bits than remain
    InvalidValue = -5,  // a parameter or syntax element is out of range
    Unavailable = -6,   // a reference picture or neighbour is missing
};

}  // namespace quarvel

// Passes a failure up to the caller.
#define TRY(...)                                                                                            \
  do {                                                                                                      \
    if (const ::quarvel::ResultCode tried = (__VA_ARGS__); tried != ::quarvel::ResultCode::Ok) [[unlikely]] \
      return tried;                                                                                         \
  } while (false)
