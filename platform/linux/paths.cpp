// Linux paths: the XDG configuration directory and the running executable via /proc.
// Needs nothing beyond libc.

#include <climits>
#include <cstdlib>
#include <memory>

#include "core/ports/platform.hpp"
#include "core/settings/config_directory.hpp"
#include "core/settings/settings_file.hpp"

namespace nodvane::platform {

std::optional<std::filesystem::path> user_config_directory() {
  return xdg_config_directory(process_environment(), kApplicationId);
}

std::optional<std::filesystem::path> executable_path() {
  char resolved[PATH_MAX];
  if (::realpath("/proc/self/exe", resolved) == nullptr) {
    return std::nullopt;
  }
  return std::filesystem::path(resolved);
}

}  // namespace nodvane::platform
