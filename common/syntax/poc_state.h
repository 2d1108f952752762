#pragma once

#include <cstdint>

#include "common/syntax/slice_header.h"

namespace quarvel {

// What one layer remembers of picture order counts from picture to picture (H.264 clause 8.2.1). Counts restart
// at IDR units whose header says isIdrPicture().
class PocState {
 public:
  // Decoder: gives the header its order counts. Refuses counts so large that their differences could overflow.
  ResultCode derivePoc(SliceHeader& header);
  // Encoder: gives the header the order counts and the type 0 syntax for a frame at `target`; a bottom field
  // gets one more.
  void assignPoc(SliceHeader& header, int target);

 private:
  struct FieldCounts {
    int64_t top;
    int64_t bottom;
  };

  FieldCounts deriveFromLsb(const SliceHeader& header);
  FieldCounts deriveFromCycle(const SliceHeader& header);
  FieldCounts deriveFromFrameNum(const SliceHeader& header);
  int64_t advanceFrameNum(const SliceHeader& header);

  int m_iPocBase = 0;  // the target of the last IDR picture
  int64_t m_iPrevPocMsb = 0;
  int m_iPrevPocLsb = -1;
  int64_t m_iFrameNumOffset = 0;
  int m_iPrevFrameNum = 0;
};

}  // namespace quarvel
