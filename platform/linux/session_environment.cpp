#include "platform/linux/session_environment.hpp"

#include <cstdlib>
#include <string_view>

namespace nodvane::platform {

bool environment_has(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

bool wayland_session() {
  const char* type = std::getenv("XDG_SESSION_TYPE");
  return environment_has("WAYLAND_DISPLAY") ||
         (type != nullptr && std::string_view(type) == "wayland");
}

}  // namespace nodvane::platform
