/*
 * Turns a text token into a value of the type behind an entry's pointer, or copies the value
 * behind another entry's pointer. Both methods are const because they change the field pointed at,
 * not the entry itself.
 */
#include "encoder_app/param_entry.h"

#include <cstdlib>
#include <type_traits>

#include "common/base/report.h"

namespace quarvel {

int toInteger(const std::string& text) { return static_cast<int>(std::strtoll(text.c_str(), nullptr, 10)); }

double toReal(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

ResultCode ParamEntry::setValue(const std::string& token) const {
  return std::visit(
      [this, &token]<class Target>(Target field) {
        if constexpr (std::is_same_v<Target, std::string*>) {
          *field = token;
        } else if constexpr (std::is_same_v<Target, double*>) {
          *field = toReal(token);
        } else if constexpr (std::is_same_v<Target, bool*>) {
          // Tested as an integer, since a direct conversion to bool would turn 2 into true.
          const int value = toInteger(token);
          if (value != 0 && value != 1) {
            return reportFailure(ResultCode::InvalidValue, "%s must be 0 or 1, not %s", key.c_str(), token.c_str());
          }
          *field = value == 1;
        } else {
          *field = static_cast<std::remove_pointer_t<Target>>(toInteger(token));
        }
        return ResultCode::Ok;
      },
      target);
}

// Both entries must hold the same pointer type: std::get throws std::bad_variant_access otherwise.
void ParamEntry::copyValue(const ParamEntry& other) const {
  std::visit([&other]<class Target>(Target field) { *field = *std::get<Target>(other.target); }, target);
}

}  // namespace quarvel
