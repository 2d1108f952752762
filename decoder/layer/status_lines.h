#pragma once

#include "common/interlayer/resize_parameters.h"
#include "decoder/slice/coded_slice.h"

namespace quarvel {

// The line on standard output for a slice of base quality, decoded or concealed.
void printStatusLine(const CodedSlice& slice);

// `avcBase` says that the picture which the slice refines is of the AVC layer.
void printRefinementStatusLine(const SliceHeader& header, bool avcBase);

// Nothing for a layer without extended spatial scalability.
void printCropWindow(const ResizeParameters& resize);

}  // namespace quarvel
