#pragma once

#include <string>
#include <variant>
#include <vector>

#include "encoder/config/encoder_config.h"

namespace quarvel {

// The leading number of a text, or 0 if it has none.
int toInteger(const std::string& text);
double toReal(const std::string& text);

// A flag that only the value 1 sets; a plain bool is set by any value but 0.
struct FlagOfOne {
  bool* flag;
  bool& operator*() const { return *flag; }
};

// A key of a configuration file and the field that it fills.
struct ParamEntry {
  std::string key;
  std::variant<std::string*, double*, int*, bool*, FlagOfOne, SearchMode*, SearchFunc*, PaffMode*, InterLayerPred*,
               MotionInfoMode*, ToneMapSource*>
      target;

  void setValue(const std::string& token) const;

  // `other` is the entry of the same key for another record.
  void copyValue(const ParamEntry& other) const;
};

using ParamTable = std::vector<ParamEntry>;

}  // namespace quarvel
