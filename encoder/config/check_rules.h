#pragma once

#include <initializer_list>

#include "common/base/result_code.h"
#include "common/base/video_format.h"

namespace quarvel {

// A fault that a configuration may have.
struct Rule {
  bool broken;
  const char* message;
};

// Prints the message and returns InvalidValue.
ResultCode refuse(const char* message);

// Refuses with the message of the first broken rule.
ResultCode enforce(std::initializer_list<Rule> rules);

// Also true for a real value that is not a number.
template <class T>
constexpr bool outside(T value, T low, T high) {
  return !(value >= low && value <= high);
}

inline constexpr double kMaxFrameRate = 1e6;
inline constexpr const char* kQpNotFinite = "Quantization parameters must be finite numbers";

// QPs are clipped where they are used, so any value will do that is safe to add and to round.
constexpr bool isUnusableQp(double qp) { return outside(qp, -1e6, 1e6); }

// Refuses a frame that no level holds, with its figures and the sizes that mend it (see getSizeKeys).
ResultCode checkFrameSize(const VideoFormat& format, const VideoFormat* base, bool interlaced);

inline constexpr int kNoPowerOfTwo = -1;

// log2(larger / smaller) if that is a whole number, else kNoPowerOfTwo.
int log2Ratio(double smaller, double larger);

}  // namespace quarvel
