#pragma once

namespace quarvel {

// How a lost picture is replaced. The values are those of the "-ec" option.
enum class ConcealmentMode {
  Off = 0,
  BaseLayer = 1,       // modes, motion and residual of the layer below
  FrameCopy = 2,       // the first picture of reference list 0
  TemporalDirect = 3,  // skipped macroblocks, with temporal direct motion in B pictures
};

}  // namespace quarvel
