#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace quarvel {

// The content of a file.
using Bytes = std::string;

// A NAL unit as a stream extractor sees it. An AVC slice has the temporal level of its prefix unit.
struct StreamUnit {
  Bytes data;  // without the start code
  int type = 0;
  int temporalLevel = 0;
  int dependencyId = 0;
  int qualityLevel = 0;
  int accessUnit = -1;  // counts prefix units, so it is the coding order of pictures that have one slice group

  std::pair<int, int> getLayer() const { return {dependencyId, qualityLevel}; }
};

std::vector<StreamUnit> splitUnits(const Bytes& stream);
Bytes joinUnits(const std::vector<StreamUnit>& units);
Bytes keepUnits(const Bytes& stream, const std::function<bool(const StreamUnit&)>& wanted);
// Puts access unit `first` after the one that follows it.
std::vector<StreamUnit> swapAccessUnits(std::vector<StreamUnit> units, int first);

// What a plain H.264 decoder is given: the AVC slices, SPS 0 and its PPSs.
Bytes extractBaseLayer(const Bytes& stream);

// Ostrane takes no VUI, which holds nothing that changes a sample. For streams of other encoders.
Bytes removeVui(const Bytes& stream);

}  // namespace quarvel
