#include "encoder_app/param_entry.h"

#include <cstdlib>
#include <type_traits>

namespace quarvel {

int toInteger(const std::string& text) { return static_cast<int>(std::strtoll(text.c_str(), nullptr, 10)); }

double toReal(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

void ParamEntry::setValue(const std::string& token) const {
  std::visit(
      [&token]<class Target>(Target field) {
        if constexpr (std::is_same_v<Target, std::string*>) {
          *field = token;
        } else if constexpr (std::is_same_v<Target, double*>) {
          *field = toReal(token);
        } else if constexpr (std::is_same_v<Target, FlagOfOne>) {
          *field = toInteger(token) == 1;
        } else {
          *field = static_cast<std::remove_pointer_t<Target>>(toInteger(token));
        }
      },
      target);
}

void ParamEntry::copyValue(const ParamEntry& other) const {
  std::visit([&other]<class Target>(Target field) { *field = *std::get<Target>(other.target); }, target);
}

}  // namespace quarvel
