// The virtual-keyboard route (in progress): not offered yet.
#include "platform/linux/input_access.hpp"

namespace nodvane::platform {

bool virtual_keyboard_manager_offered() {
  return false;
}

std::unique_ptr<InputAccess> make_virtual_keyboard_input_access() {
  return make_no_input_access();
}

}  // namespace nodvane::platform
