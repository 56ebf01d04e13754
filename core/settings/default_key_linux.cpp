#include "core/settings/default_key.hpp"

namespace nodvane {

// F15: no Linux desktop binds it by default, and no keyboard most people own has it.
std::string_view default_key_name() {
  return "F15";
}

}  // namespace nodvane
