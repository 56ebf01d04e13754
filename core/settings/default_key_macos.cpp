#include "core/settings/default_key.hpp"

namespace nodvane {

// F18: macOS binds F14 and F15 to the display's brightness (Keyboard Shortcuts › Display), so a
// press of F15 every few minutes would brighten the screen step by step. F16 to F19 are bound to
// nothing by default and all four are real keys with a virtual key code; none of them showed a
// reason to prefer it over F18, which the person can find on Apple's full-size keyboards.
std::string_view default_key_name() {
  return "F18";
}

}  // namespace nodvane
