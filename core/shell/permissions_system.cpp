/*
 * Binds the permission's functions to the platform port, wrapping the grant name to return it as a
 * std::string.
 */
#include "core/ports/platform.hpp"
#include "core/shell/permissions.hpp"

namespace nodvane {

InputPermission InputPermission::system() {
  return InputPermission{
      &platform::input_trusted,
      &platform::request_input_trust,
      &platform::open_input_permission_settings,
      [] { return std::string(platform::input_grant_name()); },
  };
}

}  // namespace nodvane
