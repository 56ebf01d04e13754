// The portal route (in progress): not offered yet.
#include "platform/linux/input_access.hpp"

namespace nodvane::platform {

bool portal_remote_desktop_offered() {
  return false;
}

std::unique_ptr<InputAccess> make_portal_input_access() {
  return make_no_input_access();
}

}  // namespace nodvane::platform
