/*
 * Builds the script by handing default_key_name()'s value to root_marker_script as the
 * data-default-key attribute.
 */
#include "core/shell/default_key_script.hpp"

#include "core/settings/default_key.hpp"
#include "core/shell/root_marker_script.hpp"

namespace nodvane::platform {

std::string default_key_script() {
  return root_marker_script({{"data-default-key", default_key_name()}});
}

}  // namespace nodvane::platform
