#pragma once

#include <array>
#include <string>

#include "common/base/video_format.h"
#include "common/interlayer/resize_parameters.h"
#include "decoder/slice/coded_slice.h"

namespace quarvel {

// The line on standard output for a slice of base quality, decoded or concealed.
void printStatusLine(const CodedSlice& slice);

// `avcBase` says that the picture which the slice refines is of the AVC layer.
void printRefinementStatusLine(const SliceHeader& header, bool avcBase);

// Nothing for a layer without extended spatial scalability.
void printCropWindow(const ResizeParameters& resize);

// "1 of layer 0, 2 of layer 1" of the layers with a count, or empty where none has one.
std::string listByLayer(const std::array<int, kMaxLayers>& counts);

}  // namespace quarvel
