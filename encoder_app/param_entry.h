#pragma once

#include <string>
#include <variant>
#include <vector>

#include "encoder/config/encoder_config.h"

namespace quarvel {

// The leading number of a text, or 0 if it has none.
int toInteger(const std::string& text);
double toReal(const std::string& text);

// A key of a configuration file and the field that it fills.
struct ParamEntry {
  std::string key;
  std::variant<std::string*, double*, int*, bool*, SearchMode*, SearchFunc*, PaffMode*, InterLayerPred*,
               MotionInfoMode*, ToneMapSource*>
      target;

  // A flag takes 0 or 1 only: any other value is refused, and leaves the field as it was.
  [[nodiscard]] ResultCode setValue(const std::string& token) const;

  // `other` is the entry of the same key for another record.
  void copyValue(const ParamEntry& other) const;
};

using ParamTable = std::vector<ParamEntry>;

}  // namespace quarvel
